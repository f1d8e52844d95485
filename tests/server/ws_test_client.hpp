#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace vantrel::testing {

// A minimal WebSocket client over a real loopback socket, for tests: it writes each request and
// each masked frame whole, in one write, and reads the server's frames as they arrive.
// Every read has a time limit, so a test never hangs on a server that stays silent.
class TestWsClient {
 public:
  static constexpr std::chrono::milliseconds kDefaultTimeout{20'000};

  enum Opcode : std::uint8_t { kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA };

  struct Frame {
    bool fin = false;
    std::uint8_t opcode = 0;
    std::vector<std::uint8_t> payload;
  };

  struct ReadResult {
    enum class Kind { kFrame, kClosed, kTimeout } kind = Kind::kTimeout;
    Frame frame;
  };

  // Connects to 127.0.0.1:port without completing any handshake.
  [[nodiscard]] static std::unique_ptr<TestWsClient> ConnectTcp(std::uint16_t port, int receive_buffer_bytes = 0);
  // Connects and completes the opening handshake; empty when the server refused it.
  [[nodiscard]] static std::unique_ptr<TestWsClient> Connect(std::uint16_t port,
                                                             std::chrono::milliseconds timeout = kDefaultTimeout,
                                                             int receive_buffer_bytes = 0,
                                                             std::string_view target = "/stream");

  // Sends the request for `target` and reads the response head; true for a "101" answer.
  [[nodiscard]] bool Handshake(std::chrono::milliseconds timeout = kDefaultTimeout,
                               std::string_view target = "/stream");

  [[nodiscard]] bool SendRaw(const std::vector<std::uint8_t>& bytes);
  // One masked frame with FIN set.
  [[nodiscard]] bool SendFrame(std::uint8_t opcode, const std::vector<std::uint8_t>& payload);
  [[nodiscard]] static std::vector<std::uint8_t> EncodeFrame(std::uint8_t opcode, const std::vector<std::uint8_t>& payload);

  [[nodiscard]] ReadResult ReadFrame(std::chrono::milliseconds timeout = kDefaultTimeout);
  // Reads until the connection ends; the frames read on the way are returned. Empty when no
  // frame and no end came within `timeout`: the limit is on progress, so a long backlog read
  // on a slow machine is not cut short.
  [[nodiscard]] std::optional<std::vector<Frame>> ReadUntilClosed(std::chrono::milliseconds timeout = kDefaultTimeout);

  [[nodiscard]] asio::ip::tcp::socket& socket() { return socket_; }

 private:
  TestWsClient();
  // Reads more bytes into the buffer; false on end of stream, error or time limit.
  enum class Fill { kMore, kClosed, kTimeout };
  Fill FillBuffer(std::chrono::steady_clock::time_point deadline);
  std::optional<Frame> TakeFrame();

  asio::io_context io_;
  asio::ip::tcp::socket socket_;
  std::vector<std::uint8_t> buffer_;
  std::size_t read_pos_ = 0;  // bytes of buffer_ already taken
};

}  // namespace vantrel::testing
