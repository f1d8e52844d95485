#include "server/client_session.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "ws_test_client.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using testing::TestWsClient;

// A session whose client has sent many pings and whose queue holds many records before its
// first look: as long as both sources stay ready, each look takes either first with equal
// chance, so the order of pongs and records on the wire is a fair coin.
TEST(ClientSessionTest, TakesEachReadySourceFirstAboutHalfTheTime) {
  constexpr int kEach = 2000;
  constexpr int kCounted = 1000;  // both sources are still ready while these go out

  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  std::unique_ptr<TestWsClient> client;
  std::thread connecting([&] { client = TestWsClient::Connect(acceptor.local_endpoint().port()); });
  std::optional<ws::Connection> connection;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto accepted = co_await ws::AcceptWebSocket(co_await acceptor.async_accept(asio::use_awaitable), {});
        if (accepted) connection.emplace(std::move(*accepted));
      },
      asio::detached);
  io.run();
  connecting.join();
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

}  // namespace
}  // namespace vantrel
