#include "server/fan_out_load.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vantrel {
namespace {

using std::chrono::microseconds;
using Clock = std::chrono::steady_clock;

TEST(FanOutLoadTest, SessionsOnStrandWhileTheWorkIsSmall) {
  struct Case {
    std::size_t sessions;
    std::uint64_t deliveries_per_second;
    bool on_strand;
  };
  constexpr Case kCases[] = {
      {1, 8'000, true},                                                  // one page, an 8 kHz mouse
      {kStrandSessionsPerPass, kStrandDeliveriesPerSecond, true},        // at both bounds
      {kStrandSessionsPerPass + 1, 1'000, false},                        // too long a pass, however rare
      {1, kStrandDeliveriesPerSecond + 1, false},                        // one client, saturated
      {0, 0, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.sessions << " sessions, " << c.deliveries_per_second << "/s");
    EXPECT_EQ(SessionsOnStrand(c.sessions, c.deliveries_per_second), c.on_strand);
  }
}

// Passes of `sessions` each, every `interval`, for `passes` passes from `start`; what the load
// says after the last. Returns the time after the last pass.
Clock::time_point Passes(FanOutLoad& load, Clock::time_point start, int passes, std::size_t sessions,
                         microseconds interval) {
  Clock::time_point now = start;
  for (int i = 0; i < passes; ++i, now += interval) load.PassDone(sessions, now);
  return now;
}

TEST(FanOutLoadTest, EachPolicyOverPassesAtARate) {
  const Clock::time_point start = Clock::time_point{} + std::chrono::hours(1);
  const microseconds at_8k{125};
  struct Case {
    const char* name;
    SessionWakeUpPolicy policy;
    std::size_t sessions;
    microseconds interval;
    bool on_strand;
  };
  const Case kCases[] = {
      {"own, one client", SessionWakeUpPolicy::kOwnExecutor, 1, at_8k, false},
      {"few, 16 clients", SessionWakeUpPolicy::kStrandWhileFew, 16, at_8k, true},
      {"few, 17 clients", SessionWakeUpPolicy::kStrandWhileFew, 17, at_8k, false},
      {"load, 2 clients at 8 kHz", SessionWakeUpPolicy::kByLoad, 2, at_8k, true},
      {"load, 16 clients at 8 kHz", SessionWakeUpPolicy::kByLoad, 16, at_8k, false},
      {"load, 2 clients saturated", SessionWakeUpPolicy::kByLoad, 2, microseconds{4}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FanOutLoad load(c.policy);
    // 50 ms of passes: a few of the load's windows.
    Passes(load, start, static_cast<int>(std::chrono::milliseconds(50) / c.interval), c.sessions, c.interval);
    EXPECT_EQ(load.WakeOnStrand(), c.on_strand);
  }
}

TEST(FanOutLoadTest, FollowsTheRateAsItChanges) {
  FanOutLoad load(SessionWakeUpPolicy::kByLoad);
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  // Four clients: on the strand at 1,000/s, not when the mouse goes to its full rate...
  now = Passes(load, now, 50, 4, microseconds{1000});
  EXPECT_TRUE(load.WakeOnStrand());
  now = Passes(load, now, 1000, 4, microseconds{20});
  EXPECT_FALSE(load.WakeOnStrand());
  // ...and again once it has rested: the first pass after an idle second finds the rate low.
  Passes(load, now + std::chrono::seconds(1), 1, 4, microseconds{20});
  EXPECT_TRUE(load.WakeOnStrand());
}

}  // namespace
}  // namespace vantrel
