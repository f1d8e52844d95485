// Clients that ask for the stream's recent past: the history, then the live stream, joined
// exactly, while the producer runs at a real mouse's rate.
#include "server/server_thread.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "test_server.hpp"

namespace vantrel::testing {
namespace {

using namespace std::chrono_literals;
using Kind = TestWsClient::ReadResult::Kind;

// Emits mouse records numbered from 0 at 8,000 a second (in steps of 8 a millisecond), with a
// frame after every 55, until `stop`; `emitted` counts the mouse records sent.
class Producer {
 public:
  explicit Producer(TestServer& server)
      : thread_([this, &server] {
          auto next_step = std::chrono::steady_clock::now();
          while (!stop_.load()) {
            for (int i = 0; i < 8; ++i) {
              const std::uint32_t sequence = emitted_.load();
              server.EmitMouse(sequence);
              emitted_.store(sequence + 1);
              if (sequence % 55 == 54) server.EmitFrame();
            }
            next_step += 1ms;
            std::this_thread::sleep_until(next_step);
          }
        }) {}
  ~Producer() { Stop(); }

  std::uint32_t Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return emitted_.load();
  }
  [[nodiscard]] std::uint32_t emitted() const { return emitted_.load(); }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<std::uint32_t> emitted_{0};
  std::thread thread_;
};

bool Unbroken(const ReceivedRun& run, std::uint32_t first) {
  for (std::size_t i = 0; i < run.sequences.size(); ++i) {
    if (run.sequences[i] != first + i) return false;
  }
  return true;
}

TEST(HistoryJoinTest, HistoryThenLiveArriveWholeWithNothingMissingOrRepeatedAtTheJoin) {
  TestServer server;
  ASSERT_TRUE(server.port());
  Producer producer(server);
  ASSERT_TRUE(WaitFor([&] { return producer.emitted() >= 4000; }, 20s));

  // Any path; the history is asked for in the query. Half a second of records was held when the
  // first two joined; the last joins with more while the producer goes on.
  // Records fanned out before it connects cannot reach it: a frame follows every 55 mouse records.
  const std::uint64_t fanned_out = server.gauge().records_fanned_out.load();
  const std::uint64_t before_plain = fanned_out - fanned_out / 56;
  auto plain = TestWsClient::Connect(*server.port());
  auto all = TestWsClient::Connect(*server.port(), TestWsClient::kDefaultTimeout, 0, "/?history=600");
  ASSERT_TRUE(WaitFor([&] { return producer.emitted() >= 12000; }, 20s));
  auto later = TestWsClient::Connect(*server.port(), TestWsClient::kDefaultTimeout, 0, "/x/y?a=1&history=60");
  ASSERT_TRUE(plain && all && later);
  ASSERT_TRUE(WaitFor([&] { return producer.emitted() >= 16000; }, 20s));
  const std::uint32_t last = producer.Stop() - 1;

  // Both that asked get every record from the first, once, in order, unchanged, frames between.
  for (TestWsClient* client : {all.get(), later.get()}) {
    const ReceivedRun run = ReadRun(*client, 0, last);
    ASSERT_TRUE(run.complete);
    ASSERT_FALSE(run.sequences.empty());
    EXPECT_EQ(run.sequences.front(), 0u);
    EXPECT_TRUE(Unbroken(run, 0));
    EXPECT_EQ(run.sequences.size(), last + 1);
    for (std::size_t i = 0; i < run.payloads.size(); i += 997) {
      const MousePayload payload = TestServer::MousePayloadFor(run.sequences[i]);
      EXPECT_TRUE(std::equal(payload.begin(), payload.end(), run.payloads[i].begin() + kRecordHeaderSize));
    }
    EXPECT_EQ(run.others.size(), (last + 1) / 55);
  }
  // The one that did not ask gets the live stream only, from its registration on.
  const ReceivedRun run = ReadRun(*plain, 0, last);
  ASSERT_TRUE(run.complete);
  EXPECT_GE(run.sequences.front(), before_plain);
  EXPECT_TRUE(Unbroken(run, run.sequences.front()));
}

// Four clients ask for the whole history at once while the producer runs at 8,000/s and a live
// client reads: two replay at a time, the others wait their turn with their queues filling,
// and every one of them gets every record from the first, once, in order.
TEST(HistoryJoinTest, FourReplaysAtOnceTakeTurnsAndEachGetsEveryRecordOnceInOrder) {
  TestServer server;
  ASSERT_TRUE(server.port());
  Producer producer(server);
  ASSERT_TRUE(WaitFor([&] { return producer.emitted() >= 4000; }, 20s));
  auto live = TestWsClient::Connect(*server.port());
  ASSERT_TRUE(live);
  ASSERT_TRUE(WaitFor([&] { return producer.emitted() >= 8000; }, 20s));
  std::vector<std::unique_ptr<TestWsClient>> replaying;
  for (int i = 0; i < 4; ++i) {
    replaying.push_back(TestWsClient::Connect(*server.port(), TestWsClient::kDefaultTimeout, 0, "/?history=600"));
    ASSERT_TRUE(replaying.back());
  }
  // Each reads in a thread of its own, up to a record a few seconds on.
  const std::uint32_t last = producer.emitted() + 16000;
  std::vector<ReceivedRun> runs(replaying.size() + 1);
  std::vector<std::thread> readers;
  for (std::size_t i = 0; i < replaying.size(); ++i) {
    readers.emplace_back([&, i] { runs[i] = ReadRun(*replaying[i], 0, last); });
  }
  readers.emplace_back([&] { runs.back() = ReadRun(*live, 0, last); });
  ASSERT_TRUE(WaitFor([&] { return producer.emitted() > last; }, 30s));
  producer.Stop();
  for (std::thread& reader : readers) reader.join();

  for (std::size_t i = 0; i < replaying.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(runs[i].complete);
    EXPECT_EQ(runs[i].sequences.size(), last + 1);
    EXPECT_TRUE(Unbroken(runs[i], 0));
  }
  ASSERT_TRUE(runs.back().complete);
  ASSERT_FALSE(runs.back().sequences.empty());
  EXPECT_TRUE(Unbroken(runs.back(), runs.back().sequences.front()));
}

// A replay whose client stops reading ends once its socket has taken nothing for the stall
// limit, on a quiet stream where its queue would never overflow, and its turn goes to the next
// in line.
TEST(HistoryJoinTest, AReplayWhoseClientStopsReadingEndsAtTheStallLimitAndGivesItsTurnOn) {
#if defined(_WIN32)
  // Wine's sockets take the whole history into their buffers before the stall limit comes, so
  // the replay ends by finishing, not by stalling: the rule is held natively.
  GTEST_SKIP() << "the stall is not reachable through Wine's socket buffers";
#endif
  TestServer server(TestServer::Options{.replays_at_once = 1, .replay_stall_limit = 300ms});
  ASSERT_TRUE(server.port());
  // More than the sockets between the two ends hold.
  constexpr std::uint32_t kRecords = 400'000;
  for (std::uint32_t next = 0; next < kRecords; ++next) server.EmitMouse(next);
  ASSERT_TRUE(WaitFor([&] { return server.control().counters()->records_no_client.load() == kRecords; }, 20s));

  auto stalled = TestWsClient::Connect(*server.port(), TestWsClient::kDefaultTimeout, 4096, "/?history=600");
  ASSERT_TRUE(stalled);
  ASSERT_TRUE(WaitFor([&] { return server.gauge().client_sessions.load() == 1; }, 20s));
  auto next = TestWsClient::Connect(*server.port(), TestWsClient::kDefaultTimeout, 0, "/?history=600");
  ASSERT_TRUE(next);
  // Its history begins once the stalled one has ended.
  const ReceivedRun run = ReadRun(*next, 0, 1999);
  ASSERT_TRUE(run.complete);
  EXPECT_TRUE(Unbroken(run, 0));
  EXPECT_EQ(run.sequences.size(), 2000u);
  // The stalled one was closed: what it got is the history's start, then the end.
  const auto rest = stalled->ReadUntilClosed();
  ASSERT_TRUE(rest.has_value());
  ASSERT_FALSE(rest->empty());
  EXPECT_EQ(MouseSequence(rest->front()), 0u);
  EXPECT_LT(rest->size(), kRecords);
  EXPECT_EQ(server.control().counters()->clients_dropped_at_queue_bound.load(), 0u);
}

// A client that asks for history and then reads nothing is dropped at its queue's bound; a
// reader beside it keeps its whole stream; /status.json tells what happened.
TEST(HistoryJoinTest, AHistoryReaderThatDoesNotReadIsDroppedWithoutHarmToOthersAndTheStatusSaysSo) {
  constexpr std::size_t kQueueRecords = 2000;
  TestServer server(TestServer::Options{.client_queue_records = kQueueRecords, .max_clients = 2});
  ASSERT_TRUE(server.port());
  std::uint32_t next = 0;
  for (; next < 20000; ++next) server.EmitMouse(next);
  ASSERT_TRUE(WaitFor([&] { return server.control().counters()->records_no_client.load() == 20000; }, 20s));

  auto stalled = TestWsClient::Connect(*server.port(), TestWsClient::kDefaultTimeout, 4096, "/?history=600");
  auto reader = TestWsClient::Connect(*server.port());
  ASSERT_TRUE(stalled && reader);
  ASSERT_TRUE(WaitFor([&] { return server.gauge().client_sessions.load() == 2; }, 20s));
  // A crowd past the limit is closed without an answer to its upgrade, and counted.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(TestWsClient::Connect(*server.port()));
  // Paced by the reader, until the stalled one's queue has overflowed.
  while (server.gauge().client_sessions.load() == 2 && next < 2'000'000) {
    const std::uint32_t start = next;
    for (int i = 0; i < 100; ++i) server.EmitMouse(next++);
    const ReceivedRun run = ReadRun(*reader, start, next - 1);
    ASSERT_TRUE(run.complete && Unbroken(run, start));
  }
  EXPECT_EQ(server.gauge().client_sessions.load(), 1);
  EXPECT_EQ(server.control().counters()->clients_dropped_at_queue_bound.load(), 1u);
  EXPECT_EQ(server.control().counters()->records_lost_at_queue_bound.load(), kQueueRecords + 1);
  const auto rest = stalled->ReadUntilClosed();
  ASSERT_TRUE(rest.has_value());
  // What it got began with the history's first record.
  ASSERT_FALSE(rest->empty());
  EXPECT_EQ(MouseSequence(rest->front()), 0u);

  const std::string status = HttpGet(*server.port(), "/status.json");
  ASSERT_TRUE(status.starts_with("HTTP/1.1 200 OK\r\nContent-Type: application/json; charset=utf-8\r\n")) << status;
  EXPECT_NE(status.find("Cache-Control: no-store\r\n"), std::string::npos);
  const std::string body = status.substr(status.find("\r\n\r\n") + 4);
  for (const std::string& field :
       {std::string(R"("product":"vantrel")"), std::string(R"("clients":1,)"),
        R"("records_sent":{"frame":0,"mouse":)" + std::to_string(next) + R"(,"raw_mouse":0})",
        std::string(R"("records_dropped":{"no_client":20000,"client_queue_bound":2001,)"),
        std::string(R"("clients_dropped_at_queue_bound":1,"clients_refused_at_limit":3,)"),
        std::string(R"("accepting_paused":null,"recording":null,"history":{"limit_seconds":60,)")}) {
    EXPECT_NE(body.find(field), std::string::npos) << field << " in " << body;
  }
}

}  // namespace
}  // namespace vantrel::testing
