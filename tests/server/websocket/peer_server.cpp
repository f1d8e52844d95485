// A small server on the WebSocket layer for tests with clients written elsewhere. It listens on
// 127.0.0.1 on an ephemeral port, prints "port N" on standard output, and serves every client
// until it is killed:
// - right after the handshake it sends two records, the 9 bytes 00 01 .. 08 and the 41 bytes
//   04 followed by forty EE bytes, each as one binary message;
// - it answers each ping with one pong carrying the ping's payload;
// - it answers each text or binary message with a binary report of 29 bytes: the kind (1 text,
//   2 binary), the payload size as 8 big-endian bytes, and the payload's SHA-1, so a client can
//   tell that a large message arrived whole;
// - it ends the connection on a close (without a close in reply), an error or the end of stream,
//   writing the reason as one line on standard error.
// Options: --allow-origin ORIGIN (repeatable), as the program's own option.
#include <algorithm>
#include <array>
#include <span>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>

#include "server/websocket/connection.hpp"
#include "server/websocket/sha1.hpp"

namespace {

using asio::ip::tcp;
using vantrel::ws::Connection;
using vantrel::ws::MessageKind;
using vantrel::ws::ReceiveResult;

// `digest` has been fed the message's payload as the reader saw it (the layer keeps none).
std::array<std::uint8_t, 29> Report(const vantrel::ws::Message& message, vantrel::ws::Sha1& digest) {
  std::array<std::uint8_t, 29> report{};
  report[0] = message.kind == MessageKind::kText ? 1 : 2;
  const std::uint64_t size = message.data_bytes;
  for (int i = 0; i < 8; ++i) report[1 + i] = static_cast<std::uint8_t>(size >> (56 - 8 * i));
  const vantrel::ws::Sha1Digest sum = std::exchange(digest, vantrel::ws::Sha1()).Finish();
  std::copy(sum.begin(), sum.end(), report.begin() + 9);
  return report;
}

asio::awaitable<void> Serve(tcp::socket socket, const vantrel::ws::OriginPolicy& origins) {
  auto connection = co_await vantrel::ws::AcceptWebSocket(std::move(socket), origins);
  if (!connection) {
    std::cerr << "refused: " << connection.error().message() << std::endl;
    co_return;
  }
  const std::vector<std::uint8_t> frame_record{0x00, 1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<std::uint8_t> mouse_record(41, 0xEE);
  mouse_record[0] = 0x04;
  auto digest = std::make_shared<vantrel::ws::Sha1>();
  connection->ObserveData([digest](std::span<const std::uint8_t> piece) { digest->Update(piece); });
  if (co_await connection->SendAndFlush(MessageKind::kBinary, frame_record)) co_return;
  if (co_await connection->SendAndFlush(MessageKind::kBinary, mouse_record)) co_return;
  for (;;) {
    ReceiveResult result = co_await connection->Receive();
    if (result.kind == ReceiveResult::Kind::kError) {
      std::cerr << "ended: " << result.error.message() << std::endl;
      co_return;
    }
    if (result.kind == ReceiveResult::Kind::kEndOfStream) {
      std::cerr << "ended: end of stream" << std::endl;
      co_return;
    }
    switch (result.message.kind) {
      case MessageKind::kPing:
        (void)co_await connection->SendAndFlush(MessageKind::kPong, result.message.payload);
        break;
      case MessageKind::kText:
      case MessageKind::kBinary: {
        const auto report = Report(result.message, *digest);
        if (co_await connection->SendAndFlush(MessageKind::kBinary, report)) co_return;
        break;
      }
      case MessageKind::kPong: break;
      case MessageKind::kClose: std::cerr << "ended: close" << std::endl; co_return;
    }
  }
}

asio::awaitable<void> Listen(tcp::acceptor& acceptor, const vantrel::ws::OriginPolicy& origins) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(asio::experimental::as_tuple(asio::use_awaitable));
    if (error) co_return;
    asio::co_spawn(acceptor.get_executor(), Serve(std::move(socket), origins), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  vantrel::ws::OriginPolicy origins;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--allow-origin" && i + 1 < argc) {
      if (const std::error_code error = origins.Allow(argv[++i])) {
        std::cerr << "bad origin: " << error.message() << std::endl;
        return 2;
      }
    } else {
      std::cerr << "usage: websocket_peer_server [--allow-origin ORIGIN]..." << std::endl;
      return 2;
    }
  }
  asio::io_context io;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  std::cout << "port " << acceptor.local_endpoint().port() << std::endl;
  asio::co_spawn(io, Listen(acceptor, origins), asio::detached);
  io.run();
  return 0;
}
