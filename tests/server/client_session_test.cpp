#include "server/client_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include "common/event_record.hpp"
#include "server/stream_gauge.hpp"
#include "ws_test_client.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::TestWsClient;

struct Accepted {
  std::unique_ptr<TestWsClient> client;
  std::optional<ws::Connection> connection;
};

// A test client and the server side of its connection, the opening handshake done, on `io`
// (which has run out of work when this returns).
Accepted AcceptClient(asio::io_context& io, int client_receive_buffer_bytes = 0) {
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  Accepted accepted;
  std::thread connecting([&] {
    accepted.client = TestWsClient::Connect(acceptor.local_endpoint().port(), TestWsClient::kDefaultTimeout,
                                            client_receive_buffer_bytes);
  });
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto connection = co_await ws::AcceptWebSocket(co_await acceptor.async_accept(asio::use_awaitable), {});
        if (connection) accepted.connection.emplace(std::move(*connection));
      },
      asio::detached);
  io.run();
  connecting.join();
  return accepted;
}

// A session whose client has sent many pings and whose queue holds many records before its
// first look: as long as both sources stay ready, each look takes either first with equal
// chance, so the order of pongs and records on the wire is a fair coin.
TEST(ClientSessionTest, TakesEachReadySourceFirstAboutHalfTheTime) {
  constexpr int kEach = 2000;
  constexpr int kCounted = 1000;  // both sources are still ready while these go out

  asio::io_context io;
  auto [client, connection] = AcceptClient(io);
  ASSERT_TRUE(connection && client);

  std::vector<std::uint8_t> pings;
  for (int i = 0; i < kEach; ++i) {
    const auto frame = TestWsClient::EncodeFrame(TestWsClient::kPing, {0x70, 0x69});
    pings.insert(pings.end(), frame.begin(), frame.end());
  }
  ASSERT_TRUE(client->SendRaw(pings));
  while (connection->socket().available() < pings.size()) std::this_thread::sleep_for(1ms);

  auto [sender, receiver] = MakeClientQueue(io.get_executor(), kUnboundedRecords, nullptr);
  for (int i = 0; i < kEach; ++i) ASSERT_FALSE(sender.Send(BuildFrameRecord(static_cast<std::uint64_t>(i))).has_value());

  asio::co_spawn(io, ClientSession(std::move(*connection), std::move(receiver)), asio::detached);
  std::thread serving([&io] {
    io.restart();
    io.run();
  });

  int pongs = 0;
  int records = 0;
  for (int i = 0; i < 2 * kEach; ++i) {
    const TestWsClient::ReadResult result = client->ReadFrame();
    ASSERT_EQ(result.kind, TestWsClient::ReadResult::Kind::kFrame);
    const bool pong = result.frame.opcode == TestWsClient::kPong;
    if (i < kCounted) (pong ? pongs : records) += 1;
  }
  // The session ends on the client's close; the io_context then runs out of work.
  ASSERT_TRUE(client->SendFrame(TestWsClient::kClose, {}));
  serving.join();

  EXPECT_GT(pongs, kCounted * 2 / 5);
  EXPECT_GT(records, kCounted * 2 / 5);
}

// The client's bytes are read while records keep the session busy: a ping sent once the
// session has found the socket empty is answered long before a queue that never runs dry
// meanwhile has been drained, not after it.
TEST(ClientSessionTest, AnswersAPingWhileItsQueueIsNeverEmpty) {
  // Far more records than the two sockets hold between them (the client's receive buffer is
  // kept small; the server's send buffer grows to a few MiB at most).
  constexpr int kRecords = 300'000;
  constexpr int kBeforePing = 2'000;  // the session has looked at the empty socket by then

  asio::io_context io;
  auto [client, connection] = AcceptClient(io, 64 * 1024);
  ASSERT_TRUE(connection && client);
  auto [sender, receiver] = MakeClientQueue(io.get_executor(), kUnboundedRecords, nullptr);
  for (int i = 0; i < kRecords; ++i) {
    ASSERT_FALSE(sender.Send(BuildMouseRecord(static_cast<std::uint64_t>(i), {})).has_value());
  }

  asio::co_spawn(io, ClientSession(std::move(*connection), std::move(receiver)), asio::detached);
  io.restart();
  // Two threads, as the runtime's workers: one of them is free to watch the socket.
  std::vector<std::thread> serving;
  for (int i = 0; i < 2; ++i) serving.emplace_back([&io] { io.run(); });

  for (int i = 0; i < kBeforePing; ++i) {
    const TestWsClient::ReadResult result = client->ReadFrame();
    ASSERT_EQ(result.kind, TestWsClient::ReadResult::Kind::kFrame);
    ASSERT_EQ(result.frame.opcode, TestWsClient::kBinary);
  }
  ASSERT_TRUE(client->SendFrame(TestWsClient::kPing, {0x70, 0x69}));
  int records_before_pong = kBeforePing;
  for (;;) {
    const TestWsClient::ReadResult result = client->ReadFrame();
    ASSERT_EQ(result.kind, TestWsClient::ReadResult::Kind::kFrame);
    if (result.frame.opcode == TestWsClient::kPong) break;
    ++records_before_pong;
  }
  EXPECT_LT(records_before_pong, kRecords);

  // The session ends on the client's close; the io_context then runs out of work.
  ASSERT_TRUE(client->SendFrame(TestWsClient::kClose, {}));
  for (std::thread& thread : serving) thread.join();
}

// A session whose queue never runs dry still lets the other tasks of its worker run: here the
// socket takes every record without waiting, so only the session's own turns can let a task
// posted behind it run while most of the queue is still there.
TEST(ClientSessionTest, LetsOtherTasksRunWhileItsQueueNeverRunsDry) {
  constexpr std::size_t kRecords = 2 * StreamGauge::kDeepQueueRecords;  // about 44 KB

  asio::io_context io;
  auto [client, connection] = AcceptClient(io, 1 << 20);
  ASSERT_TRUE(connection && client);
  connection->socket().set_option(asio::socket_base::send_buffer_size(1 << 20));
  auto gauge = std::make_shared<StreamGauge>();
  auto [sender, receiver] = MakeClientQueue(io.get_executor(), kUnboundedRecords, gauge);
  for (std::size_t i = 0; i < kRecords; ++i) ASSERT_FALSE(sender.Send(BuildMouseRecord(i, {})).has_value());
  ASSERT_EQ(gauge->deep_queues.load(), 1);

  // The session's first step is queued first, the other task right behind it.
  asio::co_spawn(io, ClientSession(std::move(*connection), std::move(receiver)), asio::detached);
  std::promise<bool> queue_still_deep;
  asio::post(io, [&] { queue_still_deep.set_value(gauge->deep_queues.load() == 1); });
  io.restart();
  std::thread serving([&io] { io.run(); });  // one thread: the session and the task share a worker

  EXPECT_TRUE(queue_still_deep.get_future().get());
  // The session ends on the client's close; the io_context then runs out of work.
  ASSERT_TRUE(client->SendFrame(TestWsClient::kClose, {}));
  serving.join();
}

}  // namespace
}  // namespace vantrel
