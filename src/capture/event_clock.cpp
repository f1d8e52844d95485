#include "capture/event_clock.hpp"

namespace vantrel {

MonotonicInstant MonotonicNow() noexcept { return MonotonicClock::now(); }

std::uint64_t NanosBetween(MonotonicInstant start, MonotonicInstant now) noexcept {
  if (now <= start) return 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start);
  return static_cast<std::uint64_t>(elapsed.count());
}

}  // namespace vantrel
