#include "server/fan_out_load.hpp"

#include <gtest/gtest.h>

#include <cstddef>

namespace vantrel {
namespace {

// What each policy tells the sessions after a pass that reached `sessions` queues and found
// `busy` of their sessions still sending earlier records.
TEST(FanOutLoadTest, WhereWokenSessionsGoOnAfterAPass) {
  using enum SessionWakeUpPolicy;
  struct Case {
    const char* name;
    SessionWakeUpPolicy policy;
    std::size_t sessions;
    std::size_t busy;
    bool on_strand;
  };
  constexpr Case kCases[] = {
      {"own: one page", kOwnExecutor, 1, 0, false},
      {"few: 16 clients, however busy", kStrandWhileFew, 16, 16, true},
      {"few: 17 clients", kStrandWhileFew, 17, 0, false},
      {"load: no client", kByLoad, 0, 0, true},
      {"load: one page keeping up", kByLoad, 1, 0, true},
      {"load: as many as the strand takes", kByLoad, kStrandSessions, 0, true},
      {"load: one more", kByLoad, kStrandSessions + 1, 0, false},
      {"load: one page falling behind", kByLoad, 1, 1, false},
      {"load: one of two behind", kByLoad, 2, 1, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    FanOutLoad load(c.policy);
    load.PassDone(c.sessions, c.busy);
    EXPECT_EQ(load.WakeOnStrand(), c.on_strand);
  }
}

TEST(FanOutLoadTest, BackOnTheStrandOnceTheSessionsKeepUp) {
  FanOutLoad load(SessionWakeUpPolicy::kByLoad);
  EXPECT_FALSE(load.WakeOnStrand());  // nothing known before the first pass
  load.PassDone(2, 0);
  EXPECT_TRUE(load.WakeOnStrand());
  load.PassDone(2, 2);
  EXPECT_FALSE(load.WakeOnStrand());
  load.PassDone(2, 0);
  EXPECT_TRUE(load.WakeOnStrand());
}

}  // namespace
}  // namespace vantrel
