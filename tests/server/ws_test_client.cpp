#include "ws_test_client.hpp"

#include <array>
#include <string_view>

#include <asio/connect.hpp>
#include <asio/write.hpp>

namespace vantrel::testing {

using asio::ip::tcp;

TestWsClient::TestWsClient() : socket_(io_) {}

std::unique_ptr<TestWsClient> TestWsClient::ConnectTcp(std::uint16_t port, int receive_buffer_bytes) {
  std::unique_ptr<TestWsClient> client(new TestWsClient());
  std::error_code error;
  client->socket_.open(tcp::v4(), error);
  // A small receive buffer makes a client that stops reading stall the server's sends early.
  if (!error && receive_buffer_bytes > 0) {
    client->socket_.set_option(asio::socket_base::receive_buffer_size(receive_buffer_bytes), error);
  }
  if (!error) client->socket_.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), error);
  if (error) return nullptr;
  return client;
}

std::unique_ptr<TestWsClient> TestWsClient::Connect(std::uint16_t port, std::chrono::milliseconds timeout,
                                                    int receive_buffer_bytes, std::string_view target) {
  std::unique_ptr<TestWsClient> client = ConnectTcp(port, receive_buffer_bytes);
  if (!client || !client->Handshake(timeout, target)) return nullptr;
  return client;
}

bool TestWsClient::Handshake(std::chrono::milliseconds timeout, std::string_view target) {
  const std::string kRequest =
      "GET " + std::string(target) + " HTTP/1.1\r\n"
      "Host: 127.0.0.1\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
      "Sec-WebSocket-Version: 13\r\n"
      "\r\n";
  if (!SendRaw(std::vector<std::uint8_t>(kRequest.begin(), kRequest.end()))) return false;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  constexpr std::string_view kEnd = "\r\n\r\n";
  for (;;) {
    const std::string_view seen(reinterpret_cast<const char*>(buffer_.data()), buffer_.size());
    const std::size_t end = seen.find(kEnd);
    if (end != std::string_view::npos) {
      const bool switched = seen.substr(0, 13) == "HTTP/1.1 101 ";
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(end + kEnd.size()));
      read_pos_ = 0;
      return switched;
    }
    if (FillBuffer(deadline) != Fill::kMore) return false;
  }
}

bool TestWsClient::SendRaw(const std::vector<std::uint8_t>& bytes) {
  std::error_code error;
  asio::write(socket_, asio::buffer(bytes), error);
  return !error;
}

std::vector<std::uint8_t> TestWsClient::EncodeFrame(std::uint8_t opcode, const std::vector<std::uint8_t>& payload) {
  constexpr std::array<std::uint8_t, 4> kMask{0x37, 0xFA, 0x21, 0x3D};
  std::vector<std::uint8_t> frame{static_cast<std::uint8_t>(0x80 | opcode)};
  if (payload.size() < 126) {
    frame.push_back(static_cast<std::uint8_t>(0x80 | payload.size()));
  } else if (payload.size() <= 0xFFFF) {
    frame.push_back(0x80 | 126);
    frame.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    frame.push_back(static_cast<std::uint8_t>(payload.size()));
  } else {
    frame.push_back(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<std::uint8_t>(payload.size() >> shift));
  }
  frame.insert(frame.end(), kMask.begin(), kMask.end());
  for (std::size_t i = 0; i < payload.size(); ++i) frame.push_back(payload[i] ^ kMask[i % 4]);
  return frame;
}

bool TestWsClient::SendFrame(std::uint8_t opcode, const std::vector<std::uint8_t>& payload) {
  return SendRaw(EncodeFrame(opcode, payload));
}

TestWsClient::Fill TestWsClient::FillBuffer(std::chrono::steady_clock::time_point deadline) {
  std::array<std::uint8_t, 65536> chunk{};
  bool done = false;
  std::error_code read_error;
  std::size_t count = 0;
  socket_.async_read_some(asio::buffer(chunk), [&](std::error_code error, std::size_t n) {
    done = true;
    read_error = error;
    count = n;
  });
  io_.restart();
  io_.run_until(deadline);
  if (!done) {
    std::error_code ignored;
    socket_.cancel(ignored);
    io_.restart();
    io_.run();
    if (count == 0) return Fill::kTimeout;
  }
  buffer_.insert(buffer_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
  if (count > 0) return Fill::kMore;
  return read_error ? Fill::kClosed : Fill::kMore;
}

std::optional<TestWsClient::Frame> TestWsClient::TakeFrame() {
  // Taken bytes are dropped in bulk, not frame by frame.
  if (read_pos_ > 0 && read_pos_ * 2 >= buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(read_pos_));
    read_pos_ = 0;
  }
  const std::uint8_t* const data = buffer_.data() + read_pos_;
  const std::size_t size = buffer_.size() - read_pos_;
  if (size < 2) return std::nullopt;
  std::size_t header = 2;
  std::uint64_t length = data[1] & 0x7F;
  if (length == 126) {
    if (size < 4) return std::nullopt;
    length = (std::uint64_t{data[2]} << 8) | data[3];
    header = 4;
  } else if (length == 127) {
    if (size < 10) return std::nullopt;
    length = 0;
    for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | data[i];
    header = 10;
  }
  // Server frames are never masked; a mask bit would show up as a wrong payload in the tests.
  if (size < header + length) return std::nullopt;
  Frame frame;
  frame.fin = (data[0] & 0x80) != 0;
  frame.opcode = data[0] & 0x0F;
  frame.payload.assign(data + header, data + header + length);
  read_pos_ += header + length;
  return frame;
}

TestWsClient::ReadResult TestWsClient::ReadFrame(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (std::optional<Frame> frame = TakeFrame()) return {ReadResult::Kind::kFrame, std::move(*frame)};
    switch (FillBuffer(deadline)) {
      case Fill::kMore: break;
      case Fill::kClosed: return {ReadResult::Kind::kClosed, {}};
      case Fill::kTimeout: return {ReadResult::Kind::kTimeout, {}};
    }
  }
}

std::optional<std::vector<TestWsClient::Frame>> TestWsClient::ReadUntilClosed(std::chrono::milliseconds timeout) {
  std::vector<Frame> frames;
  for (;;) {
    ReadResult result = ReadFrame(timeout);
    if (result.kind == ReadResult::Kind::kTimeout) return std::nullopt;
    if (result.kind == ReadResult::Kind::kClosed) return frames;
    frames.push_back(std::move(result.frame));
  }
}

}  // namespace vantrel::testing
