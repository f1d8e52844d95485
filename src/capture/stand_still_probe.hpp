#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "capture/event_path.hpp"
#include "common/detached_thread.hpp"
#include "common/stand_still_log.hpp"

namespace vantrel {

// How long the probe sleeps between wake-ups.
inline constexpr std::chrono::nanoseconds kStandStillProbePeriod = std::chrono::milliseconds(1);
// How late a wake-up must be to be noted. A high-resolution timer wakes a time-critical thread
// within a fraction of a millisecond on an idle or a busy machine alike; 4 ms late is a quarter of
// the shortest stall the page lists (10 ms) and well above what one busy driver's interrupt work
// normally takes, so what is noted is the machine (or this process) not running, not the timer's
// own spread.
inline constexpr std::chrono::nanoseconds kStandStillLateness = std::chrono::milliseconds(4);

// The note for a wake-up at `now_nanos` (on the stream's clock, and `now_unix_ms` on the wall
// clock) after the previous one at `previous_nanos`, when it came more than `period` +
// `lateness` later; nothing otherwise.
[[nodiscard]] std::optional<StandStill> StandStillBetween(std::uint64_t previous_nanos, std::uint64_t now_nanos,
                                                          std::int64_t now_unix_ms, std::chrono::nanoseconds period,
                                                          std::chrono::nanoseconds lateness);

// Starts the probe's thread, which runs until the process ends: it sleeps kStandStillProbePeriod
// at a time (on Windows on a high-resolution waitable timer, at time-critical priority; elsewhere
// clock_nanosleep) and adds a note to `log` for every wake-up later than kStandStillLateness, on
// the clock of `events` (opened already; the thread keeps the path's state, not `events`). False when the
// thread could not be started.
[[nodiscard]] bool StartStandStillProbe(const EventPath& events, std::shared_ptr<StandStillLog> log,
                                        ThreadStarter start_thread = &StartDetachedThread);

}  // namespace vantrel
