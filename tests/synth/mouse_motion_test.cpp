#include "synth/mouse_motion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace vantrel {
namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

std::vector<MotionEvent> TenSeconds(std::uint64_t rate) {
  MouseMotion motion(rate);
  std::vector<MotionEvent> events;
  for (MotionEvent event = motion.Next(); event.due_nanos < 10 * kNanosPerSecond; event = motion.Next()) events.push_back(event);
  return events;
}

TEST(MouseMotionTest, PollsAtTheRateWithSmallJitterInWholePixelStepsThatFollowThePath) {
  for (const std::uint64_t rate : {1000u, 8000u}) {
    SCOPED_TRACE(rate);
    const std::vector<MotionEvent> events = TenSeconds(rate);
    const double interval = static_cast<double>(kNanosPerSecond) / static_cast<double>(rate);
    std::uint64_t moves = 0;
    std::uint64_t previous_move = 0;
    double x = 0;
    double y = 0;
    std::uint64_t previous_due = 0;
    std::uint64_t zero_steps = 0;
    for (const MotionEvent& event : events) {
      ASSERT_GE(event.due_nanos, previous_due);
      previous_due = event.due_nanos;
      ASSERT_EQ(event.fields.dx, std::round(event.fields.dx));
      ASSERT_EQ(event.fields.dy, std::round(event.fields.dy));
      x += event.fields.dx;
      y += event.fields.dy;
      // The reported position never drifts from the path: it is the path rounded.
      ASSERT_EQ(x, std::round(MouseMotion::PathX(event.due_nanos)));
      ASSERT_EQ(y, std::round(MouseMotion::PathY(event.due_nanos)));
      EXPECT_EQ(event.fields.time_millis, event.due_nanos / 1'000'000);
      if (event.fields.message != 0x0200) continue;
      if (moves > 0) {
        const double gap = static_cast<double>(event.due_nanos - previous_move);
        ASSERT_NEAR(gap, interval, 0.1 * interval);
      }
      if (event.fields.dx == 0 && event.fields.dy == 0) ++zero_steps;
      previous_move = event.due_nanos;
      ++moves;
    }
    EXPECT_NEAR(static_cast<double>(moves), 10.0 * static_cast<double>(rate), 1.0);
    // Sub-pixel motion: at 8 kHz most polls cross no whole pixel.
    if (rate == 8000) {
      EXPECT_GT(zero_steps, moves / 2);
    }
  }
}

TEST(MouseMotionTest, PressesTheLeftButtonAboutOnceASecondAndTurnsTheWheelNowAndThen) {
  const std::vector<MotionEvent> events = TenSeconds(1000);
  int downs = 0;
  int ups = 0;
  int notches = 0;
  for (const MotionEvent& event : events) {
    switch (event.fields.message) {
      case 0x0201:
        ASSERT_EQ(downs, ups) << "pressed twice";
        ++downs;
        break;
      case 0x0202:
        ASSERT_EQ(downs, ups + 1) << "released while up";
        ++ups;
        break;
      case 0x020A: {
        const auto wheel = static_cast<std::int16_t>(event.fields.mouse_data >> 16);
        EXPECT_TRUE(wheel == 120 || wheel == -120) << wheel;
        EXPECT_EQ(event.fields.mouse_data & 0xFFFF, 0u);
        ++notches;
        break;
      }
      default:
        EXPECT_EQ(event.fields.message, 0x0200u);
    }
  }
  EXPECT_GE(downs, 8);
  EXPECT_LE(downs, 12);
  EXPECT_GE(notches, 2);
  EXPECT_LE(notches, 5);
}

}  // namespace
}  // namespace vantrel
