#include "capture/event_clock.hpp"

namespace vantrel {

std::uint64_t NanosSinceStart(MonotonicInstant start) noexcept {
  const MonotonicInstant now = MonotonicClock::now();
  if (now <= start) return 0;
  const auto elapsed = std::chrono::duration_cast<std::chrono::nanoseconds>(now - start);
  return static_cast<std::uint64_t>(elapsed.count());
}

}  // namespace vantrel
