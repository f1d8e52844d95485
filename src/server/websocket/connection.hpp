#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "common/expected.hpp"
#include "server/websocket/frame_codec.hpp"
#include "server/websocket/handshake_checks.hpp"
#include "server/websocket/limits.hpp"
#include "server/websocket/message.hpp"
#include "server/websocket/message_reader.hpp"
#include "server/websocket/origin_policy.hpp"

namespace vantrel::ws {

// What one receive yields.
struct ReceiveResult {
  enum class Kind { kMessage, kError, kEndOfStream } kind = Kind::kEndOfStream;
  Message message;        // when kMessage
  std::error_code error;  // when kError: protocol violation, limit exceeded, I/O failure, dropped mid-frame
};

// The server side of one open WebSocket connection. Move-only; owns the socket. Destroying it
// closes the socket without writing anything (no close frame, ever). Use it from one task at
// a time: it holds no lock. It may be moved between sends, and between StartSend and the
// ContinueSend that finishes it, but not while a wait of its own is in flight.
class Connection {
 public:
  // Takes a socket whose opening handshake has completed.
  explicit Connection(asio::ip::tcp::socket socket);
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection() = default;

  // Non-blocking: the next complete message already in the read buffer, or an error or the end
  // of the stream already seen; nullopt when more bytes are needed. Once an error or the end of
  // the stream has been reported (the end of the stream follows a close message), every later
  // call reports it again.
  [[nodiscard]] std::optional<ReceiveResult> TryReceive();

  // Moves what the socket holds right now into the read buffer without waiting; records the end
  // of the stream or an error for TryReceive to report. Nothing available is not an error.
  // True when the socket may hold more than was read (the read filled the buffer's free room),
  // so that another call may find more without waiting for readiness.
  bool ReadAvailable();

  // True once the end of the stream or a read error has been seen: no read will find more.
  [[nodiscard]] bool ReadingEnded() const { return terminal_.has_value() || end_of_stream_ || read_error_; }

  // Completes when the socket is readable (data, end of stream or error), consuming nothing, so
  // cancelling it (for example as the loser of an awaitable `||`) never loses data. Completes at
  // once when the end of the stream or an error has already been seen. Call TryReceive until it
  // yields nothing before waiting.
  [[nodiscard]] asio::awaitable<void> WaitReadable();

  // Starts sending one unfragmented frame (binary, or pong with at most 125 bytes): writes what
  // the socket takes now, without waiting, so a frame the socket takes at once costs no
  // suspension. While SendFinished is then false, the caller waits for the socket to be
  // writable and calls ContinueSend. The payload is not copied and must stay alive until the
  // send has finished. After a failed send every later send fails.
  [[nodiscard]] std::error_code StartSend(MessageKind kind, std::span<const std::uint8_t> payload);
  [[nodiscard]] bool SendFinished() const { return frame_unsent_begin_ == frame_unsent_end_ && payload_unsent_.size() == 0; }
  // Writes more of an unfinished send, without waiting.
  [[nodiscard]] std::error_code ContinueSend();

  asio::ip::tcp::socket& socket() { return socket_; }

 private:
  [[nodiscard]] ReceiveResult Finish(ReceiveResult result);
  // What the socket has not taken yet of the frame being sent, as buffers.
  [[nodiscard]] std::array<asio::const_buffer, 2> Unsent() const;
  void MarkSent(std::size_t count);

  asio::ip::tcp::socket socket_;
  std::unique_ptr<std::uint8_t[]> read_buffer_;
  std::size_t read_begin_ = 0;  // first byte not yet given to the reader
  std::size_t read_end_ = 0;    // end of the bytes read
  MessageReader reader_;
  bool end_of_stream_ = false;
  std::error_code read_error_;
  std::optional<ReceiveResult> terminal_;  // the error or end of stream, once reported
  bool send_failed_ = false;
  // The frame being sent: small ones whole, large ones their header only. What is left of it is
  // kept as offsets, not as a pointer into this object, so that a move keeps it valid.
  std::array<std::uint8_t, kMaxServerFrameHeaderBytes + kMaxControlPayloadBytes> small_frame_{};
  std::size_t frame_unsent_begin_ = 0;
  std::size_t frame_unsent_end_ = 0;
  asio::const_buffer payload_unsent_;  // the caller's payload of a large frame
};

// The server side of the opening handshake, in two steps so that a caller can act between the
// accepted request and the response the client waits for. No time limit applies to either.
//
// Reads a request's head (at most 4,096 bytes per receive) under the handshake limits and the
// HTTP/1.x syntax. On refusal the socket is closed with nothing written and the error names the
// rule that refused it.
[[nodiscard]] asio::awaitable<Expected<RequestHead, std::error_code>> ReadRequestHead(asio::ip::tcp::socket& socket);

// Reads the request and checks it against the handshake limits and rules and the origin policy.
// On refusal the socket is closed with nothing written and the error names the rule that refused it.
[[nodiscard]] asio::awaitable<Expected<UpgradeRequest, std::error_code>> ReadUpgradeRequest(
    asio::ip::tcp::socket& socket, const OriginPolicy& origins);

// Writes the 101 response to an accepted request; the connection once the client can have it.
[[nodiscard]] asio::awaitable<Expected<Connection, std::error_code>> AnswerUpgrade(asio::ip::tcp::socket socket,
                                                                                 const UpgradeRequest& request);

// Both steps, one right after the other.
[[nodiscard]] asio::awaitable<Expected<Connection, std::error_code>> AcceptWebSocket(asio::ip::tcp::socket socket,
                                                                                    const OriginPolicy& origins);

}  // namespace vantrel::ws
