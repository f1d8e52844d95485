#pragma once

#include <chrono>
#include <cstdint>

namespace vantrel {

// The monotonic clock every event time comes from.
using MonotonicClock = std::chrono::steady_clock;
using MonotonicInstant = MonotonicClock::time_point;

// How the capture path reads that clock: MonotonicNow, or a test's stand-in.
using ClockCall = MonotonicInstant (*)() noexcept;

[[nodiscard]] MonotonicInstant MonotonicNow() noexcept;

// Nanoseconds from `start` to `now`; zero, never negative, if `now` is earlier.
[[nodiscard]] std::uint64_t NanosBetween(MonotonicInstant start, MonotonicInstant now) noexcept;

}  // namespace vantrel
