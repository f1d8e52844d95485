// The mouse hook's emit against everything that used to be able to hold it, with the whole server
// and a real client behind the event path.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "capture/holding_clock.hpp"
#include "common/detached_thread.hpp"
#include "common/gate.hpp"
#include "test_server.hpp"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;
using namespace testing_support;

// The event bridge's thread, held before it takes its first record.
Gate bridge_gate{true};
bool StartHeldBridge(ThreadBody body) {
  return StartDetachedThread([body = std::move(body)]() mutable {
    bridge_gate.WaitOpen();
    body();
  });
}

// Emits mouse records [first, last) as the hook does, never waiting; the longest call.
std::chrono::nanoseconds HookEmits(TestServer& server, std::uint32_t first, std::uint32_t last) {
  std::chrono::nanoseconds longest{0};
  for (std::uint32_t n = first; n < last; ++n) {
    const MousePayload payload = TestServer::MousePayloadFor(n);
    const auto began = std::chrono::steady_clock::now();
    const EmitOutcome outcome = server.path().mouse.Emit(payload);
    longest = std::max(longest, std::chrono::steady_clock::now() - began);
    EXPECT_EQ(outcome, EmitOutcome::kSent) << n;
  }
  return longest;
}

// While each holds, the hook's emits return at once; the records from before, during and after
// reach a reading client in order, none lost (while the server runs to deliver them).
TEST(HookEmitTest, NothingThatUsedToHoldTheHookHoldsItNow) {
  struct Held {
    TestServer& server;
    std::unique_ptr<TestWsClient> stalled;
    std::thread helper;
    std::chrono::steady_clock::time_point since;
  };
  struct Case {
    const char* name;
    TestServer::Options options;
    std::function<void(Held&)> hold;
    std::function<void(Held&)> release;
    bool bridge_runs_before = true;
    bool server_runs_after = true;
  };
  const Case cases[] = {
      {"render thread in the middle of a frame's emit", {.clock = &HoldingClock},
       [](Held& held) {
         CloseClockGate();
         held.helper = std::thread([&server = held.server] {
           hold_in_clock = true;
           EXPECT_EQ(server.path().frames.Emit({}), EmitOutcome::kSent);
         });
         WaitUntilHeldInClock();
       },
       [](Held& held) {
         OpenClockGate();
         held.helper.join();
       }},
      {"bridge paused 400 ms", {.start_bridge_thread = &StartHeldBridge},
       [](Held& held) { held.since = std::chrono::steady_clock::now(); },
       [](Held& held) {
         // The pause itself, not a wait for a condition.
         std::this_thread::sleep_until(held.since + 400ms);
         bridge_gate.Open();
       },
       false},
      {"a client that stops reading", {},
       [](Held& held) {
         held.stalled = TestWsClient::Connect(*held.server.port());
         ASSERT_TRUE(held.stalled);
       },
       [](Held&) {}},
      {"the server stopping", {},
       [](Held& held) { held.helper = std::thread([&server = held.server] { server.Stop(); }); },
       [](Held& held) { held.helper.join(); }, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.bridge_runs_before) bridge_gate.Close();
    TestServer server(c.options);
    ASSERT_TRUE(server.port());
    auto reader = TestWsClient::Connect(*server.port());
    ASSERT_TRUE(reader);

    std::chrono::nanoseconds longest = HookEmits(server, 0, 100);
    if (c.bridge_runs_before) {
      ASSERT_TRUE(ReadRun(*reader, 0, 99).complete);
    }
    Held held{server, nullptr, {}, {}};
    c.hold(held);
    longest = std::max(longest, HookEmits(server, 100, 300));
    c.release(held);
    longest = std::max(longest, HookEmits(server, 300, 400));

    const std::uint32_t first = c.bridge_runs_before ? 100 : 0;
    const ReceivedRun run = ReadRun(*reader, first, 399);
    EXPECT_EQ(run.complete, c.server_runs_after);
    for (std::size_t i = 0; i < run.sequences.size(); ++i) ASSERT_EQ(run.sequences[i], first + i);
    EXPECT_EQ(server.path().DroppedRecords(kMouseRecordTag), 0u);
    // Generous against a loaded machine's scheduling, and far below the holds it would once have
    // waited out.
    EXPECT_LT(longest, 100ms);
    server.Stop();
  }
}

}  // namespace
}  // namespace vantrel::testing
