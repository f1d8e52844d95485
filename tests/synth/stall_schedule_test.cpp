#include "synth/stall_schedule.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace vantrel {
namespace {

constexpr std::uint64_t kMs = 1'000'000;

TEST(StallScheduleTest, ListsAndPeriodsReadAsWindowsAndAnythingElseIsRefused) {
  struct Case {
    std::string_view text;
    bool valid;
    std::uint64_t at_ms;                         // a time looked at
    std::optional<StallWindow> window;           // the window it falls in
  };
  const Case cases[] = {
      {"2s:20ms,5s:100ms", true, 2'000, StallWindow{2'000 * kMs, 20 * kMs}},
      {"2s:20ms,5s:100ms", true, 2'020, std::nullopt},  // a window ends before its end
      {"2s:20ms,5s:100ms", true, 5'099, StallWindow{5'000 * kMs, 100 * kMs}},
      {"2s:20ms,5s:100ms", true, 1'999, std::nullopt},
      {"every=3s,for=20ms", true, 9'010, StallWindow{9'000 * kMs, 20 * kMs}},
      {"every=3s,for=20ms", true, 9'020, std::nullopt},
      {"every=3s,for=20ms", true, 10, std::nullopt},  // the first is at one period, not at the start
      {"every=250ms,for=249ms", true, 498, StallWindow{250 * kMs, 249 * kMs}},
      {"", false, 0, std::nullopt},
      {"2s", false, 0, std::nullopt},
      {"2s:20", false, 0, std::nullopt},
      {"2s:0ms", false, 0, std::nullopt},
      {"2.5s:20ms", false, 0, std::nullopt},
      {"-2s:20ms", false, 0, std::nullopt},
      {"5s:100ms,2s:20ms", false, 0, std::nullopt},   // out of order
      {"2s:1s,3s:20ms", false, 0, std::nullopt},      // touching: not apart
      {"2s:20ms,", false, 0, std::nullopt},
      {"every=3s,for=3s", false, 0, std::nullopt},    // no time between them
      {"every=3s", false, 0, std::nullopt},
      {"every=3s,for=20ms,", false, 0, std::nullopt},
      {"99999999999s:1ms", false, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.at_ms) + " ms");
    const auto schedule = StallSchedule::Parse(c.text);
    ASSERT_EQ(schedule.has_value(), c.valid);
    if (!schedule) continue;
    const auto window = schedule->At(c.at_ms * kMs);
    ASSERT_EQ(window.has_value(), c.window.has_value());
    if (!window) continue;
    EXPECT_EQ(window->start_nanos, c.window->start_nanos);
    EXPECT_EQ(window->length_nanos, c.window->length_nanos);
  }
}

TEST(StallScheduleTest, AHeldReportGoesAtItsHoldsEndAndAReportInAGapIsNotMade) {
  SynthStalls stalls;
  stalls.holds = *StallSchedule::Parse("1s:20ms,3s:50ms");
  stalls.gaps = *StallSchedule::Parse("2s:30ms,3s:10ms");
  struct Case {
    std::uint64_t due_ms;
    bool made;
    std::uint64_t deliver_ms;
  };
  const Case cases[] = {
      {999, true, 999}, {1'000, true, 1'020}, {1'019, true, 1'020}, {1'020, true, 1'020},
      {2'000, false, 2'000}, {2'030, true, 2'030},
      {3'005, false, 3'005},  // in a gap and a hold: not made
      {3'010, true, 3'050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.due_ms);
    const StallFate fate = stalls.Fate(c.due_ms * kMs);
    EXPECT_EQ(fate.made, c.made);
    EXPECT_EQ(fate.deliver_nanos, c.deliver_ms * kMs);
  }
  EXPECT_EQ(stalls.GapEnd(2'010 * kMs), 2'030 * kMs);
  EXPECT_EQ(stalls.GapEnd(2'500 * kMs), 2'500 * kMs);
}

}  // namespace
}  // namespace vantrel
