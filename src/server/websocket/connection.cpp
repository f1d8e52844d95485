#include "server/websocket/connection.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "server/websocket/error.hpp"
#include "server/websocket/frame_codec.hpp"
#include "server/websocket/handshake_checks.hpp"
#include "server/websocket/handshake_request.hpp"
#include "server/websocket/handshake_response.hpp"
#include "server/websocket/limits.hpp"

namespace vantrel::ws {
namespace {

// Frames with at most this many payload bytes are copied into one piece before they are sent.
constexpr std::size_t kSmallFramePayloadBytes = kMaxControlPayloadBytes;

constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);

Unexpected<std::error_code> Refuse(asio::ip::tcp::socket& socket, std::error_code error) {
  std::error_code ignored;
  socket.close(ignored);
  return Unexpected<std::error_code>{error};
}

}  // namespace

Connection::Connection(asio::ip::tcp::socket socket)
    // Left uninitialised: a client that sends little then touches only the buffer's first page,
    // so idle connections cost no resident memory for it.
    : socket_(std::move(socket)), read_buffer_(std::make_unique_for_overwrite<std::uint8_t[]>(kReadBufferBytes)) {
  // ReadAvailable relies on reads that never wait; asynchronous operations are unaffected.
  std::error_code error;
  socket_.non_blocking(true, error);
  if (error) read_error_ = error;
}

ReceiveResult Connection::Finish(ReceiveResult result) {
  terminal_ = result;
  return result;
}

std::optional<ReceiveResult> Connection::TryReceive() {
  if (terminal_) return terminal_;
  const ReadOutcome outcome =
      reader_.Consume(std::span<const std::uint8_t>(read_buffer_.get() + read_begin_, read_end_ - read_begin_));
  read_begin_ += outcome.consumed;
  if (read_begin_ == read_end_) read_begin_ = read_end_ = 0;
  if (outcome.error) return Finish({ReceiveResult::Kind::kError, {}, outcome.error});
  if (outcome.message) {
    ReceiveResult result{ReceiveResult::Kind::kMessage, std::move(*outcome.message), {}};
    // Nothing is read after a close: the stream ends with it.
    if (result.message.kind == MessageKind::kClose) terminal_ = ReceiveResult{ReceiveResult::Kind::kEndOfStream, {}, {}};
    return result;
  }
  if (read_error_) return Finish({ReceiveResult::Kind::kError, {}, read_error_});
  if (end_of_stream_) {
    if (reader_.InsideMessage() || read_begin_ != read_end_) {
      return Finish({ReceiveResult::Kind::kError, {}, Error::kEndOfStreamMidMessage});
    }
    return Finish({ReceiveResult::Kind::kEndOfStream, {}, {}});
  }
  return std::nullopt;
}

bool Connection::ReadAvailable() {
  if (ReadingEnded()) return false;
  if (read_begin_ > 0) {
    std::memmove(read_buffer_.get(), read_buffer_.get() + read_begin_, read_end_ - read_begin_);
    read_end_ -= read_begin_;
    read_begin_ = 0;
  }
  if (read_end_ == kReadBufferBytes) return true;  // TryReceive has to make room first
  const std::size_t room = kReadBufferBytes - read_end_;
  std::error_code error;
  const std::size_t count = socket_.read_some(asio::buffer(read_buffer_.get() + read_end_, room), error);
  read_end_ += count;
  if (error == asio::error::would_block || error == asio::error::try_again) return false;
  if (error == asio::error::eof) {
    end_of_stream_ = true;
  } else if (error) {
    read_error_ = error;
  }
  // A read that left room took everything the socket held at that moment.
  return !error && count == room;
}

asio::awaitable<void> Connection::WaitReadable() {
  if (ReadingEnded()) co_return;
  // Whatever the wait ends with (readiness, an error, cancellation), the next read tells.
  auto [ignored] = co_await socket_.async_wait(asio::socket_base::wait_read, kAsTuple);
  (void)ignored;
}

std::error_code Connection::StartSend(MessageKind kind, std::span<const std::uint8_t> payload) {
  // A failed write may have left part of a frame on the wire; nothing can follow it.
  if (send_failed_) return Error::kSendAfterFailure;
  Opcode opcode = Opcode::kBinary;
  switch (kind) {
    case MessageKind::kBinary: opcode = Opcode::kBinary; break;
    case MessageKind::kPong:
      if (payload.size() > kMaxControlPayloadBytes) return Error::kPongTooLong;
      opcode = Opcode::kPong;
      break;
    case MessageKind::kText:
    case MessageKind::kPing:
    case MessageKind::kClose: return Error::kSendKindNotAllowed;
  }
  const ServerFrameHeader header = EncodeServerFrameHeader(opcode, payload.size());
  // A small frame (every record, every pong) is laid out in one piece and handed to the socket
  // in one plain send; a large one goes out as header and payload, the payload not copied.
  std::copy_n(header.bytes.begin(), header.size, small_frame_.begin());
  frame_unsent_begin_ = 0;
  if (payload.size() <= kSmallFramePayloadBytes) {
    std::copy(payload.begin(), payload.end(), small_frame_.begin() + static_cast<std::ptrdiff_t>(header.size));
    frame_unsent_end_ = header.size + payload.size();
    payload_unsent_ = asio::const_buffer();
  } else {
    frame_unsent_end_ = header.size;
    payload_unsent_ = asio::buffer(payload.data(), payload.size());
  }
  // Most frames fit in the socket's send buffer: they are written without a round trip through
  // the runtime, and only what the socket could not take waits for it.
  return ContinueSend();
}

std::array<asio::const_buffer, 2> Connection::Unsent() const {
  return {asio::buffer(small_frame_.data() + frame_unsent_begin_, frame_unsent_end_ - frame_unsent_begin_),
          payload_unsent_};
}

void Connection::MarkSent(std::size_t count) {
  const std::size_t from_frame = std::min(count, frame_unsent_end_ - frame_unsent_begin_);
  frame_unsent_begin_ += from_frame;
  payload_unsent_ += count - from_frame;
}

std::error_code Connection::ContinueSend() {
  if (send_failed_) return Error::kSendAfterFailure;
  if (SendFinished()) return {};
  std::error_code error;
  const std::array<asio::const_buffer, 2> unsent = Unsent();
  const std::size_t written = unsent[1].size() == 0 ? socket_.write_some(asio::buffer(unsent[0]), error)
                                                     : socket_.write_some(unsent, error);
  if (error == asio::error::would_block || error == asio::error::try_again) return {};
  if (error) {
    send_failed_ = true;
    MarkSent(unsent[0].size() + unsent[1].size());
    return error;
  }
  MarkSent(written);
  return {};
}

asio::awaitable<Expected<RequestHead, std::error_code>> ReadRequestHead(asio::ip::tcp::socket& socket) {
  HandshakeRequestReader reader;
  std::array<std::uint8_t, kMaxReceiveBytes> chunk{};
  for (;;) {
    auto [error, count] = co_await socket.async_read_some(asio::buffer(chunk), kAsTuple);
    // The client may not close the connection before its request is complete.
    if (error == asio::error::eof) co_return Refuse(socket, Error::kClosedDuringHandshake);
    if (error) co_return Refuse(socket, error);
    const auto progress = reader.OnReceive(std::span<const std::uint8_t>(chunk.data(), count));
    if (progress == HandshakeRequestReader::Progress::kRefused) co_return Refuse(socket, reader.error());
    if (progress == HandshakeRequestReader::Progress::kComplete) co_return reader.head();
  }
}

asio::awaitable<Expected<UpgradeRequest, std::error_code>> ReadUpgradeRequest(asio::ip::tcp::socket& socket,
                                                                              const OriginPolicy& origins) {
  Expected<RequestHead, std::error_code> head = co_await ReadRequestHead(socket);
  if (!head) co_return Unexpected{head.error()};
  Expected<UpgradeRequest, std::error_code> upgrade = CheckUpgradeRequest(*head, origins);
  if (!upgrade) co_return Refuse(socket, upgrade.error());
  co_return std::move(*upgrade);
}

asio::awaitable<Expected<Connection, std::error_code>> AnswerUpgrade(asio::ip::tcp::socket socket,
                                                                   const UpgradeRequest& request) {
  const std::string response = BuildHandshakeResponse(request.http_version, request.key);
  auto [error, written] = co_await asio::async_write(socket, asio::buffer(response), kAsTuple);
  (void)written;
  if (error) co_return Refuse(socket, error);
  co_return Connection(std::move(socket));
}

asio::awaitable<Expected<Connection, std::error_code>> AcceptWebSocket(asio::ip::tcp::socket socket,
                                                                      const OriginPolicy& origins) {
  Expected<UpgradeRequest, std::error_code> request = co_await ReadUpgradeRequest(socket, origins);
  if (!request) co_return Unexpected{request.error()};
  co_return co_await AnswerUpgrade(std::move(socket), *request);
}

}  // namespace vantrel::ws
