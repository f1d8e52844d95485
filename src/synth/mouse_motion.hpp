#pragma once

#include <cstdint>

#include "common/event_record.hpp"

namespace vantrel {

// One synthetic mouse event and when it is due, in nanoseconds from the motion's start.
struct MotionEvent {
  std::uint64_t due_nanos = 0;
  MouseRecordFields fields;
};

// Events that look like a hand on a real mouse polled `rate` times per second: the pointer follows
// a smooth path, each poll reports the whole pixels it crossed since the last event (so slow
// motion gives many zero steps), polls come at the polling interval with a small jitter, the left
// button is pressed about once a second and the wheel turns a notch every few seconds. The same
// seed gives the same events.
class MouseMotion {
 public:
  explicit MouseMotion(std::uint64_t rate, std::uint64_t seed = 1);

  // The next event; due times never decrease.
  [[nodiscard]] MotionEvent Next();

  // The pointer's exact path, in pixels, at `nanos` from the start.
  [[nodiscard]] static double PathX(std::uint64_t nanos);
  [[nodiscard]] static double PathY(std::uint64_t nanos);

 private:
  [[nodiscard]] double Uniform();  // in [0, 1)
  [[nodiscard]] std::uint64_t PollDue(std::uint64_t poll);
  [[nodiscard]] MotionEvent Event(std::uint64_t due_nanos, std::uint32_t message, std::uint32_t mouse_data);

  std::uint64_t rate_;
  std::uint64_t random_state_;
  std::uint64_t poll_ = 0;
  std::uint64_t next_poll_nanos_;
  std::uint64_t next_press_nanos_;
  std::uint64_t next_release_nanos_ = UINT64_MAX;
  std::uint64_t next_wheel_nanos_;
  std::int64_t reported_x_ = 0;
  std::int64_t reported_y_ = 0;
};

}  // namespace vantrel
