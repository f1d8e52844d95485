#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <utility>
#include <vector>

#include "server/websocket/frame_codec.hpp"
#include "server/websocket/message.hpp"
#include "server/websocket/utf8_validator.hpp"

namespace vantrel::ws {

// Outcome of one MessageReader::Consume call.
struct ReadOutcome {
  std::size_t consumed = 0;        // input bytes used; the rest must be offered again
  std::optional<Message> message;  // a message completed by these bytes
  std::error_code error;           // the rule the client broke; the reader is then spent
};

// Turns the client's byte stream into messages: parses and checks frame headers, follows
// fragmented messages (control frames may come between their fragments and are delivered at
// once), validates text as UTF-8 across fragment and read boundaries and checks close
// payloads. Data payloads are checked as they arrive and not kept, so the reader holds at most
// one control payload whatever the client sends. Free of I/O: payload bytes are taken as soon as
// they are offered, so a frame larger than the caller's buffer is never a problem; only an
// incomplete frame header (at most 14 bytes) is left unconsumed.
class MessageReader {
 public:
  // Consumes bytes until a message completes, an error occurs or the input is used up.
  [[nodiscard]] ReadOutcome Consume(std::span<const std::uint8_t> input);

  // Hands every piece of text and binary payload, unmasked, to `observer` as it arrives (before
  // its message is complete or refused): for tools that want what a client sends, such as a test
  // peer. The server sets none, and then binary payload is not even unmasked.
  void ObserveData(std::function<void(std::span<const std::uint8_t>)> observer) { observe_data_ = std::move(observer); }

  // True while a frame or a fragmented message has begun and not ended.
  [[nodiscard]] bool InsideMessage() const { return in_frame_ || in_message_; }

 private:
  ReadOutcome Fail(std::size_t consumed, std::error_code error);
  [[nodiscard]] std::error_code BeginFrame(const FrameHeader& header);

  std::error_code failed_;

  // The frame whose payload is being read.
  bool in_frame_ = false;
  FrameHeader frame_;
  std::uint64_t frame_received_ = 0;

  // The data message being read, possibly over several frames.
  bool in_message_ = false;
  MessageKind message_kind_ = MessageKind::kBinary;
  std::uint64_t message_bytes_ = 0;  // payload bytes of the message so far
  Utf8Validator text_;

  std::vector<std::uint8_t> control_;  // payload of the control frame being read
  std::function<void(std::span<const std::uint8_t>)> observe_data_;
};

}  // namespace vantrel::ws
