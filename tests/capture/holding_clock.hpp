#pragma once

#include "capture/event_clock.hpp"
#include "common/gate.hpp"

namespace vantrel::testing_support {

// The event path's clock with a way to hold a producer inside its emit, just after its clock
// read and before its record is published, as a preempted thread would be: a thread that sets
// `hold_in_clock` stops there while the gate is closed.
inline Gate clock_gate{true};
inline Gate held_in_clock{false};
inline thread_local bool hold_in_clock = false;

inline MonotonicInstant HoldingClock() noexcept {
  const MonotonicInstant now = MonotonicClock::now();
  if (hold_in_clock) {
    held_in_clock.Open();
    clock_gate.WaitOpen();
  }
  return now;
}

inline void CloseClockGate() {
  clock_gate.Close();
  held_in_clock.Close();
}

// Returns once a thread is held.
inline void WaitUntilHeldInClock() { held_in_clock.WaitOpen(); }

inline void OpenClockGate() { clock_gate.Open(); }

}  // namespace vantrel::testing_support
