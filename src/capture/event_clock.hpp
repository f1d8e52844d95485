#pragma once

#include <chrono>
#include <cstdint>

namespace vantrel {

// The monotonic clock every event time comes from.
using MonotonicClock = std::chrono::steady_clock;
using MonotonicInstant = MonotonicClock::time_point;

// Nanoseconds from `start` to now; zero, never negative, if now reads earlier.
[[nodiscard]] std::uint64_t NanosSinceStart(MonotonicInstant start) noexcept;

}  // namespace vantrel
