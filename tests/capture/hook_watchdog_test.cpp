#include "capture/hook_watchdog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace vantrel {
namespace {

using std::chrono::milliseconds;

struct LookAt {
  int at_millis;
  ScreenPoint cursor;
  std::uint64_t last_record_nanos;
  bool reinstall;
};

// Looks every 250 ms, with a silence limit of 1 s; the first look only takes note.
TEST(HookWatchdogTest, ReinstallsOnlyWhenAMoveGoesUnrecordedForTheSilenceLimit) {
  struct Case {
    const char* name;
    std::vector<LookAt> looks;
  };
  const ScreenPoint a{10, 10}, b{12, 9}, c{-40, 300};
  const std::vector<Case> cases = {
      {"a still cursor and no records, for a long time",
       {{0, a, 0, false}, {250, a, 0, false}, {5000, a, 0, false}, {60000, a, 0, false}}},
      {"a moving cursor whose every look brings a record",
       {{0, a, 0, false}, {250, b, 7, false}, {500, c, 9, false}, {1250, a, 12, false}, {2500, b, 15, false}}},
      {"a move whose record comes at a later look, within the limit",
       {{0, a, 0, false}, {250, b, 0, false}, {1000, b, 0, false}, {1100, b, 5, false}, {3000, b, 5, false}}},
      {"a move with no record: once, at the limit, then nothing while the cursor stays",
       {{0, a, 0, false},
        {250, b, 0, false},
        {1000, b, 0, false},
        {1250, b, 0, true},
        {1500, b, 0, false},
        {10000, b, 0, false}}},
      {"the reinstalled hook silent too: again one limit later, not at every look",
       {{0, a, 0, false},
        {250, b, 0, false},
        {1250, c, 0, true},
        {1500, a, 0, false},
        {2250, b, 0, false},
        {2500, c, 0, true},
        {2750, a, 0, false}}},
      {"a move before the first look is not one",
       {{0, c, 0, false}, {250, c, 0, false}, {5000, c, 0, false}}},
      {"an old record does not answer a new move",
       {{0, a, 3, false}, {250, b, 4, false}, {500, c, 4, false}, {1250, c, 4, false}, {1500, c, 4, true}}},
  };
  for (const Case& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    HookWatchdog watchdog(milliseconds(1000));
    for (const LookAt& look : test_case.looks) {
      SCOPED_TRACE(look.at_millis);
      EXPECT_EQ(watchdog.Look(milliseconds(look.at_millis), look.cursor, look.last_record_nanos), look.reinstall);
    }
  }
}

}  // namespace
}  // namespace vantrel
