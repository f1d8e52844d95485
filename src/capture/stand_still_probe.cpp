#include "capture/stand_still_probe.hpp"

#include <utility>

#include "capture/stand_still_sleeper.hpp"

namespace vantrel {

std::optional<StandStill> StandStillBetween(std::uint64_t previous_nanos, std::uint64_t now_nanos,
                                            std::int64_t now_unix_ms, std::chrono::nanoseconds period,
                                            std::chrono::nanoseconds lateness) {
  if (now_nanos <= previous_nanos) return std::nullopt;
  const std::uint64_t between = now_nanos - previous_nanos;
  if (between <= static_cast<std::uint64_t>((period + lateness).count())) return std::nullopt;
  return StandStill{now_unix_ms - static_cast<std::int64_t>(between / 1'000'000), previous_nanos, between};
}

bool StartStandStillProbe(const EventPath& events, std::shared_ptr<StandStillLog> log, ThreadStarter start_thread) {
  // The thread may outlive `events` (it runs until the process ends): it reads the clock through
  // the path's shared state.
  return start_thread([nanos_now = events.NanosNowReader(), log = std::move(log)] {
    StandStillSleeper sleeper(kStandStillProbePeriod);
    const std::chrono::nanoseconds lateness = kStandStillLateness + sleeper.Coarseness();
    std::uint64_t previous = nanos_now();
    for (;;) {
      sleeper.Sleep();
      const std::uint64_t now = nanos_now();
      // Nearly every wake-up is on time: its cost is the sleep and one read of the clock.
      if (now - previous > static_cast<std::uint64_t>((kStandStillProbePeriod + lateness).count())) {
        const auto unix_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
        if (auto note = StandStillBetween(previous, now, unix_ms, kStandStillProbePeriod, lateness)) log->Add(*note);
      }
      previous = now;
    }
  });
}

}  // namespace vantrel
