#pragma once

#include <atomic>

#include "capture/event_clock.hpp"

namespace vantrel::testing_support {

// The event path's clock with a way to hold a producer inside its emit, just after its clock
// read and before its record is published, as a preempted thread would be: a thread that sets
// `hold_in_clock` stops there while the gate is closed.
inline std::atomic<bool> clock_gate_open{true};
inline std::atomic<bool> held_in_clock{false};
inline thread_local bool hold_in_clock = false;

inline MonotonicInstant HoldingClock() noexcept {
  const MonotonicInstant now = MonotonicClock::now();
  if (hold_in_clock) {
    held_in_clock = true;
    held_in_clock.notify_all();
    clock_gate_open.wait(false);
  }
  return now;
}

inline void CloseClockGate() {
  clock_gate_open = false;
  held_in_clock = false;
}

// Returns once a thread is held.
inline void WaitUntilHeldInClock() { held_in_clock.wait(false); }

inline void OpenClockGate() {
  clock_gate_open = true;
  clock_gate_open.notify_all();
}

}  // namespace vantrel::testing_support
