#include "synth/mouse_motion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantrel {

namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
constexpr double kJitterShare = 0.04;  // of the polling interval, either way
constexpr std::uint32_t kMouseMove = 0x0200;
constexpr std::uint32_t kLeftButtonDown = 0x0201;
constexpr std::uint32_t kLeftButtonUp = 0x0202;
constexpr std::uint32_t kMouseWheel = 0x020A;
constexpr std::int32_t kWheelNotch = 120;

double Seconds(std::uint64_t nanos) { return static_cast<double>(nanos) / kNanosPerSecond; }

double Wave(double seconds, double amplitude, double period_seconds, double phase) {
  return amplitude * std::sin(2 * std::numbers::pi * seconds / period_seconds + phase);
}

std::uint64_t Nanos(double seconds) { return static_cast<std::uint64_t>(seconds * kNanosPerSecond); }

}  // namespace

MouseMotion::MouseMotion(std::uint64_t rate, std::uint64_t seed)
    : rate_(std::max<std::uint64_t>(rate, 1)), random_state_(seed) {
  next_poll_nanos_ = PollDue(0);
  next_press_nanos_ = Nanos(0.5 + 0.4 * Uniform());
  next_wheel_nanos_ = Nanos(1.5 + 2.0 * Uniform());
}

// Slow sweeps across a few hundred pixels with a quicker wobble on top: up to about 1,000 px/s.
double MouseMotion::PathX(std::uint64_t nanos) {
  const double t = Seconds(nanos);
  return Wave(t, 300, 3.7, 0) + Wave(t, 90, 1.3, 1.0);
}

double MouseMotion::PathY(std::uint64_t nanos) {
  const double t = Seconds(nanos);
  return Wave(t, 200, 2.9, 0.5) + Wave(t, 60, 0.9, 2.0);
}

// splitmix64: small, fast and the same on every platform.
double MouseMotion::Uniform() {
  std::uint64_t z = (random_state_ += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  z ^= z >> 31;
  return static_cast<double>(z >> 11) * 0x1.0p-53;
}

// Poll n at its nominal time (computed whole, so rounding never accumulates) plus jitter; the
// jitter is under half an interval, so polls keep their order.
std::uint64_t MouseMotion::PollDue(std::uint64_t poll) {
  const std::uint64_t n = poll + 1;
  const std::uint64_t nominal = (n / rate_) * kNanosPerSecond + (n % rate_) * kNanosPerSecond / rate_;
  const double jitter = (2 * Uniform() - 1) * kJitterShare * static_cast<double>(kNanosPerSecond) / static_cast<double>(rate_);
  return static_cast<std::uint64_t>(std::max(0.0, static_cast<double>(nominal) + jitter));
}

MotionEvent MouseMotion::Event(std::uint64_t due_nanos, std::uint32_t message, std::uint32_t mouse_data) {
  MotionEvent event;
  event.due_nanos = due_nanos;
  const auto x = static_cast<std::int64_t>(std::lround(PathX(due_nanos)));
  const auto y = static_cast<std::int64_t>(std::lround(PathY(due_nanos)));
  event.fields.dx = static_cast<float>(x - reported_x_);
  event.fields.dy = static_cast<float>(y - reported_y_);
  reported_x_ = x;
  reported_y_ = y;
  event.fields.message = message;
  event.fields.mouse_data = mouse_data;
  event.fields.time_millis = static_cast<std::uint32_t>(due_nanos / 1'000'000);
  return event;
}

MotionEvent MouseMotion::Next() {
  const std::uint64_t due = std::min({next_poll_nanos_, next_press_nanos_, next_release_nanos_, next_wheel_nanos_});
  if (due == next_press_nanos_) {
    next_press_nanos_ = UINT64_MAX;
    next_release_nanos_ = due + Nanos(0.06 + 0.06 * Uniform());
    return Event(due, kLeftButtonDown, 0);
  }
  if (due == next_release_nanos_) {
    next_release_nanos_ = UINT64_MAX;
    next_press_nanos_ = due + Nanos(0.75 + 0.4 * Uniform());
    return Event(due, kLeftButtonUp, 0);
  }
  if (due == next_wheel_nanos_) {
    next_wheel_nanos_ = due + Nanos(2.0 + 3.0 * Uniform());
    const std::int32_t notch = Uniform() < 0.5 ? kWheelNotch : -kWheelNotch;
    // The signed wheel delta sits in mouseData's high word.
    return Event(due, kMouseWheel, static_cast<std::uint32_t>(notch) << 16);
  }
  next_poll_nanos_ = PollDue(++poll_);
  return Event(due, kMouseMove, 0);
}

}  // namespace vantrel
