#include "server/websocket/connection.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/connect.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/read.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "server/websocket/error.hpp"
#include "server/websocket/handshake_response.hpp"
#include "server/websocket/client_frames.hpp"

namespace vantrel::ws {
namespace {

using asio::ip::tcp;
using testing::ClientFrame;
using testing::Concat;
using testing::kFin;
using testing::Payload;
using Bytes = std::vector<std::uint8_t>;
constexpr auto kTuple = asio::experimental::as_tuple(asio::use_awaitable);

const std::string kRequest =
    "GET /stream HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
const Bytes kResponse = Payload(BuildHandshakeResponse("HTTP/1.1", "dGhlIHNhbXBsZSBub25jZQ=="));

std::string RequestWithOrigin(std::string_view origin) {
  std::string request = kRequest;
  request.insert(request.size() - 2, "Origin: " + std::string(origin) + "\r\n");
  return request;
}

// The connection closes either way: with an orderly end, or reset when bytes were left unread.
bool IsClosed(std::error_code error) {
  return error == asio::error::eof || error == asio::error::connection_reset ||
         error == asio::error::connection_aborted;
}

// Everything a client receives until the connection ends.
struct ClientView {
  Bytes received;
  std::error_code end;
};

asio::awaitable<tcp::socket> Connect(tcp::endpoint endpoint) {
  tcp::socket socket(co_await asio::this_coro::executor);
  auto [error] = co_await socket.async_connect(endpoint, kTuple);
  EXPECT_FALSE(error) << error.message();
  co_return socket;
}

asio::awaitable<void> ReadToEnd(tcp::socket& socket, ClientView& view) {
  std::array<std::uint8_t, 4096> chunk{};
  for (;;) {
    auto [error, count] = co_await socket.async_read_some(asio::buffer(chunk), kTuple);
    view.received.insert(view.received.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
    if (error) {
      view.end = error;
      co_return;
    }
  }
}

// A client that sends `request`; once the response has arrived, sends `frames` (if any), ends
// its sending side when asked, and reads until the end.
asio::awaitable<void> RawClient(tcp::endpoint endpoint, std::string request, Bytes frames, bool shut_down_sending,
                                ClientView& view) {
  tcp::socket socket = co_await Connect(endpoint);
  auto [error, written] = co_await asio::async_write(socket, asio::buffer(request), kTuple);
  EXPECT_FALSE(error) << error.message();
  if (!frames.empty()) {
    Bytes response(kResponse.size());
    auto [read_error, read] = co_await asio::async_read(socket, asio::buffer(response), kTuple);
    EXPECT_FALSE(read_error) << read_error.message();
    view.received = response;
    co_await asio::async_write(socket, asio::buffer(frames), kTuple);
  }
  if (shut_down_sending) socket.shutdown(tcp::socket::shutdown_send, error);
  co_await ReadToEnd(socket, view);
}

// One accepted connection: the handshake, then whatever `serve` does with it.
template <typename Serve>
asio::awaitable<void> AcceptOne(tcp::acceptor& acceptor, const OriginPolicy& origins, std::error_code& handshake,
                                Serve serve) {
  auto [error, socket] = co_await acceptor.async_accept(kTuple);
  EXPECT_FALSE(error) << error.message();
  Expected<Connection, std::error_code> connection = co_await AcceptWebSocket(std::move(socket), origins);
  if (!connection) {
    handshake = connection.error();
    co_return;
  }
  co_await serve(*connection);
}

// The client's next message, error or end of stream: looks, waits and reads as a session does.
asio::awaitable<ReceiveResult> NextFromClient(Connection& connection) {
  for (;;) {
    if (std::optional<ReceiveResult> result = connection.TryReceive()) co_return std::move(*result);
    co_await connection.WaitReadable();
    (void)connection.ReadAvailable();
  }
}

// Writes the rest of a started send, waiting for the socket to take more as a session does.
asio::awaitable<std::error_code> FinishSend(Connection& connection) {
  while (!connection.SendFinished()) {
    auto [ignored] = co_await connection.socket().async_wait(tcp::socket::wait_write, kTuple);
    (void)ignored;
    if (const std::error_code error = connection.ContinueSend()) co_return error;
  }
  co_return std::error_code{};
}

asio::awaitable<std::error_code> Send(Connection& connection, MessageKind kind, std::span<const std::uint8_t> payload) {
  if (const std::error_code error = connection.StartSend(kind, payload)) co_return error;
  co_return co_await FinishSend(connection);
}

// A session like the server's: answers pings, ends on a close, an error or the end of stream.
asio::awaitable<void> AnswerPings(Connection& connection, std::vector<ReceiveResult>& received) {
  for (;;) {
    ReceiveResult result = co_await NextFromClient(connection);
    received.push_back(result);
    if (result.kind != ReceiveResult::Kind::kMessage || result.message.kind == MessageKind::kClose) co_return;
    if (result.message.kind == MessageKind::kPing) {
      const std::error_code error = co_await Send(connection, MessageKind::kPong, result.message.payload);
      EXPECT_FALSE(error) << error.message();
    }
  }
}

class LoopbackTest : public ::testing::Test {
 protected:
  tcp::endpoint Endpoint() const { return acceptor_.local_endpoint(); }
  void Run() {
    // A bound so a fault shows as a failure, not a hung test.
    io_.run_for(std::chrono::seconds(60));
    ASSERT_TRUE(io_.stopped()) << "the exchange did not finish";
  }

  asio::io_context io_;
  tcp::acceptor acceptor_{io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)};
};

TEST_F(LoopbackTest, RefusedHandshakesCloseWithoutAByte) {
  struct Case {
    std::string name;
    std::string request;
    bool shut_down_sending;
    std::error_code expected;  // empty: accepted
  };
  const Case cases[] = {
      {"accepted", kRequest, false, {}},
      {"allowed origin", RequestWithOrigin("https://allowed.example"), false, {}},
      {"version 8", std::string(kRequest).replace(kRequest.find(": 13"), 4, ": 8"), false, Error::kBadWebSocketVersion},
      {"request with its first frame", kRequest + "\x82\x80\x01\x02\x03\x04", false, Error::kDataAfterRequest},
      {"foreign origin", RequestWithOrigin("https://evil.example"), false, Error::kOriginNotAllowed},
      {"closed mid-request", kRequest.substr(0, 40), true, Error::kClosedDuringHandshake},
  };
  OriginPolicy origins;
  ASSERT_FALSE(origins.Allow("https://allowed.example"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io_.restart();
    std::error_code handshake;
    ClientView view;
    asio::co_spawn(io_, AcceptOne(acceptor_, origins, handshake, [](Connection&) -> asio::awaitable<void> { co_return; }),
                   asio::detached);
    asio::co_spawn(io_, RawClient(Endpoint(), c.request, {}, c.shut_down_sending, view), asio::detached);
    Run();
    EXPECT_EQ(handshake, c.expected);
    EXPECT_EQ(view.received, c.expected ? Bytes{} : kResponse);
    EXPECT_TRUE(IsClosed(view.end)) << view.end.message();
  }
}

TEST_F(LoopbackTest, ClientMessagesGetWhatTheSessionMakesOfThem) {
  using Kind = ReceiveResult::Kind;
  struct Expected {
    Kind kind;
    MessageKind message_kind = MessageKind::kBinary;
    std::error_code error = {};
  };
  struct Case {
    std::string name;
    Bytes frames;
    bool shut_down_sending;
    std::vector<Expected> received;
    Bytes answered;  // what the client reads after the response
  };
  const Case cases[] = {
      {"pings answered once each, close not answered",
       Concat({ClientFrame(kFin | 0x9, Payload("abc")), ClientFrame(0x1, Payload("te")),
               ClientFrame(kFin | 0x9, Payload("p2")), ClientFrame(kFin | 0x0, Payload("xt")),
               ClientFrame(kFin | 0x2, Payload("bin")), ClientFrame(kFin | 0x8, {0x03, 0xE8})}),
       false,
       {{Kind::kMessage, MessageKind::kPing}, {Kind::kMessage, MessageKind::kPing}, {Kind::kMessage, MessageKind::kText},
        {Kind::kMessage, MessageKind::kBinary}, {Kind::kMessage, MessageKind::kClose}},
       Concat({{0x8A, 0x03}, Payload("abc"), {0x8A, 0x02}, Payload("p2")})},
      {"empty ping", ClientFrame(kFin | 0x9, {}), true,
       {{Kind::kMessage, MessageKind::kPing}, {Kind::kEndOfStream}}, {0x8A, 0x00}},
      {"unmasked frame", Concat({{0x82, 0x03}, Payload("abc")}), false,
       {{Kind::kError, MessageKind::kBinary, Error::kUnmaskedFrame}}, {}},
      {"ping of 126 bytes", ClientFrame(kFin | 0x9, Bytes(126, 'p')), false,
       {{Kind::kError, MessageKind::kBinary, Error::kControlFrameTooLong}}, {}},
      {"end of stream inside a frame", Bytes{0x82, 0x85, 1, 2, 3, 4, 0}, true,
       {{Kind::kError, MessageKind::kBinary, Error::kEndOfStreamMidMessage}}, {}},
  };
  const OriginPolicy origins;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    io_.restart();
    std::error_code handshake;
    std::vector<ReceiveResult> received;
    ClientView view;
    asio::co_spawn(io_,
                   AcceptOne(acceptor_, origins, handshake,
                             [&received](Connection& connection) { return AnswerPings(connection, received); }),
                   asio::detached);
    asio::co_spawn(io_, RawClient(Endpoint(), kRequest, c.frames, c.shut_down_sending, view),
                   asio::detached);
    Run();
    ASSERT_FALSE(handshake) << handshake.message();
    ASSERT_EQ(received.size(), c.received.size());
    for (std::size_t i = 0; i < received.size(); ++i) {
      EXPECT_EQ(received[i].kind, c.received[i].kind) << i;
      if (received[i].kind == Kind::kMessage) {
        EXPECT_EQ(received[i].message.kind, c.received[i].message_kind) << i;
      }
      EXPECT_EQ(received[i].error, c.received[i].error) << i;
    }
    EXPECT_EQ(view.received, Concat({kResponse, c.answered}));
    EXPECT_TRUE(IsClosed(view.end)) << view.end.message();
  }
}

asio::awaitable<void> SendRecords(Connection& connection) {
  const Bytes frame_record{0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  const Bytes mouse_record = Concat({{0x04}, Bytes(40, 0xEE)});
  EXPECT_FALSE(co_await Send(connection, MessageKind::kBinary, frame_record));
  EXPECT_FALSE(co_await Send(connection, MessageKind::kBinary, mouse_record));
  // The layer never sends text, pings or closes, nor pongs longer than a ping can be.
  EXPECT_EQ(connection.StartSend(MessageKind::kText, frame_record), Error::kSendKindNotAllowed);
  EXPECT_EQ(connection.StartSend(MessageKind::kPing, {}), Error::kSendKindNotAllowed);
  EXPECT_EQ(connection.StartSend(MessageKind::kClose, {}), Error::kSendKindNotAllowed);
  EXPECT_EQ(connection.StartSend(MessageKind::kPong, Bytes(126, 0)), Error::kPongTooLong);
}

TEST_F(LoopbackTest, RecordsLeaveAsSingleUnmaskedBinaryFrames) {
  std::error_code handshake;
  ClientView view;
  const OriginPolicy origins;
  asio::co_spawn(io_, AcceptOne(acceptor_, origins, handshake, SendRecords), asio::detached);
  asio::co_spawn(io_, RawClient(Endpoint(), kRequest, {}, false, view), asio::detached);
  Run();
  ASSERT_FALSE(handshake) << handshake.message();
  EXPECT_EQ(view.received, Concat({kResponse, {0x82, 0x09, 0x00, 1, 2, 3, 4, 5, 6, 7, 8}, {0x82, 0x29, 0x04},
                                   Bytes(40, 0xEE)}));
  EXPECT_TRUE(IsClosed(view.end)) << view.end.message();
}

// The server side: polls and waits the way a session racing its record queue does.
asio::awaitable<void> RaceThenReceive(Connection& connection, asio::steady_timer& go, std::vector<ReceiveResult>& received) {
  using namespace asio::experimental::awaitable_operators;
  // Nothing has been sent yet: reading what is there neither waits nor yields anything.
  connection.ReadAvailable();
  EXPECT_FALSE(connection.TryReceive().has_value());
  // Waiting for the socket loses the race and is cancelled before any data arrives.
  const auto winner = co_await (connection.WaitReadable() || asio::post(co_await asio::this_coro::executor, asio::use_awaitable));
  EXPECT_EQ(winner.index(), 1u);
  go.cancel();  // now the client sends
  co_await AnswerPings(connection, received);
}

asio::awaitable<void> WaitThenSend(tcp::endpoint endpoint, asio::steady_timer& go, ClientView& view) {
  tcp::socket socket = co_await Connect(endpoint);
  co_await asio::async_write(socket, asio::buffer(kRequest), kTuple);
  Bytes response(kResponse.size());
  co_await asio::async_read(socket, asio::buffer(response), kTuple);
  view.received = response;
  co_await go.async_wait(kTuple);
  const Bytes frames = Concat({ClientFrame(kFin | 0x9, Payload("abc")), ClientFrame(kFin | 0x8, {})});
  co_await asio::async_write(socket, asio::buffer(frames), kTuple);
  co_await ReadToEnd(socket, view);
}

TEST_F(LoopbackTest, CancelledWaitLosesNoData) {
  asio::steady_timer go(io_, asio::steady_timer::time_point::max());
  std::error_code handshake;
  std::vector<ReceiveResult> received;
  ClientView view;
  const OriginPolicy origins;
  asio::co_spawn(io_,
                 AcceptOne(acceptor_, origins, handshake,
                           [&](Connection& connection) { return RaceThenReceive(connection, go, received); }),
                 asio::detached);
  asio::co_spawn(io_, WaitThenSend(Endpoint(), go, view), asio::detached);
  Run();
  ASSERT_FALSE(handshake) << handshake.message();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].message.kind, MessageKind::kPing);
  EXPECT_EQ(received[0].message.payload, Payload("abc"));
  EXPECT_EQ(received[1].message.kind, MessageKind::kClose);
  EXPECT_EQ(view.received, Concat({kResponse, {0x8A, 0x03}, Payload("abc")}));
}

// A connection moved between the start and the end of a send still sends its own frame, whatever
// becomes of the object it was moved from.
TEST_F(LoopbackTest, AConnectionMovedInTheMiddleOfASendFinishesItsFrame) {
  tcp::socket client(io_);
  client.connect(Endpoint());
  auto first = std::make_unique<Connection>(acceptor_.accept());
  // The client reads nothing yet: fill the socket until it takes no more, so the pong waits.
  const Bytes filler(65536, 0x5A);
  std::size_t filled = 0;
  for (;;) {
    std::error_code error;
    const std::size_t written = first->socket().write_some(asio::buffer(filler), error);
    filled += written;
    if (error == asio::error::would_block || error == asio::error::try_again) break;
    ASSERT_FALSE(error) << error.message();
  }
  ASSERT_FALSE(first->StartSend(MessageKind::kPong, Payload("still mine")));
  ASSERT_FALSE(first->SendFinished());

  Connection second(std::move(*first));
  Connection third{tcp::socket(io_)};
  third = std::move(second);
  // The objects moved from are overwritten and freed before the send goes on.
  *first = Connection(tcp::socket(io_));
  first.reset();
  second = Connection(tcp::socket(io_));

  std::error_code sent = make_error_code(std::errc::interrupted);
  Bytes received(filled + 2 + Payload("still mine").size());
  asio::co_spawn(io_, [&]() -> asio::awaitable<void> { sent = co_await FinishSend(third); }, asio::detached);
  asio::co_spawn(io_, [&]() -> asio::awaitable<void> {
    auto [error, count] = co_await asio::async_read(client, asio::buffer(received), kTuple);
    EXPECT_FALSE(error) << error.message();
    (void)count;
  }, asio::detached);
  Run();
  EXPECT_FALSE(sent) << sent.message();
  EXPECT_EQ(Bytes(received.begin() + static_cast<std::ptrdiff_t>(filled), received.end()),
            Concat({{0x8A, 0x0A}, Payload("still mine")}));
}

}  // namespace
}  // namespace vantrel::ws
