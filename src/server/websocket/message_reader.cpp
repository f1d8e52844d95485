#include "server/websocket/message_reader.hpp"

#include <algorithm>
#include <utility>

#include "server/websocket/error.hpp"
#include "server/websocket/frame_mask.hpp"
#include "server/websocket/limits.hpp"

namespace vantrel::ws {
namespace {

constexpr std::size_t kMinMessageGrowth = std::size_t{1} << 20;

MessageKind ControlKind(Opcode opcode) {
  switch (opcode) {
    case Opcode::kPing: return MessageKind::kPing;
    case Opcode::kPong: return MessageKind::kPong;
    default: return MessageKind::kClose;
  }
}

// A close payload is empty, or a two-byte status code followed by a UTF-8 reason.
std::error_code CheckClosePayload(std::span<const std::uint8_t> payload) {
  if (payload.size() == 1) return Error::kCloseTooShort;
  if (payload.size() > 2 && !IsValidUtf8(payload.subspan(2))) return Error::kInvalidCloseReason;
  return {};
}

}  // namespace

ReadOutcome MessageReader::Fail(std::size_t consumed, std::error_code error) {
  failed_ = error;
  in_frame_ = false;
  message_ = {};
  control_ = {};
  return ReadOutcome{consumed, std::nullopt, error};
}

std::error_code MessageReader::BeginFrame(const FrameHeader& header) {
  if (header.opcode == Opcode::kContinuation) {
    // A continuation frame only continues a fragmented message.
    if (!in_message_) return Error::kUnexpectedContinuation;
  } else if (!IsControl(header.opcode)) {
    // No new data message before the fragmented one is complete.
    if (in_message_) return Error::kExpectedContinuation;
    in_message_ = true;
    message_kind_ = header.opcode == Opcode::kText ? MessageKind::kText : MessageKind::kBinary;
    message_.clear();
    text_.Reset();
  }
  if (!IsControl(header.opcode)) {
    // The message limit counts the reassembled payload; refused before any of it is read.
    if (header.payload_length > kMaxMessageBytes - message_.size()) return Error::kMessageTooLarge;
  } else {
    control_.clear();
  }
  in_frame_ = true;
  frame_ = header;
  frame_received_ = 0;
  return {};
}

ReadOutcome MessageReader::Consume(std::span<const std::uint8_t> input) {
  if (failed_) return ReadOutcome{0, std::nullopt, failed_};
  std::size_t position = 0;
  for (;;) {
    if (!in_frame_) {
      const FrameHeaderParse parse = ParseClientFrameHeader(input.subspan(position));
      if (parse.status == FrameHeaderParse::Status::kNeedMore) return ReadOutcome{position, std::nullopt, {}};
      if (parse.status == FrameHeaderParse::Status::kError) return Fail(position, parse.error);
      if (const std::error_code error = BeginFrame(parse.header)) return Fail(position, error);
      position += parse.header_size;
    }

    // Take as much of the payload as is here, unmasking it in its destination.
    const bool control = IsControl(frame_.opcode);
    std::vector<std::uint8_t>& destination = control ? control_ : message_;
    const std::uint64_t wanted = frame_.payload_length - frame_received_;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, input.size() - position));
    const std::size_t old_size = destination.size();
    if (!control && old_size + take > message_.capacity()) {
      // Grow fourfold from 1 MiB (few reallocations, so few fresh pages), but never past the end
      // of this frame: memory follows the bytes that actually arrived, not a length a client
      // merely announced in a header.
      const std::size_t frame_end = old_size + static_cast<std::size_t>(wanted);
      message_.reserve(std::min(frame_end, std::max({old_size + take, 4 * message_.capacity(), kMinMessageGrowth})));
    }
    destination.insert(destination.end(), input.begin() + static_cast<std::ptrdiff_t>(position),
                       input.begin() + static_cast<std::ptrdiff_t>(position + take));
    const std::span<std::uint8_t> arrived(destination.data() + old_size, take);
    ApplyMask(arrived, frame_.mask_key, frame_received_);
    position += take;
    frame_received_ += take;
    // Text is checked as it arrives, so invalid text ends the connection without waiting.
    if (!control && message_kind_ == MessageKind::kText && !text_.Feed(arrived)) {
      return Fail(position, Error::kInvalidUtf8);
    }
    if (frame_received_ < frame_.payload_length) return ReadOutcome{position, std::nullopt, {}};

    in_frame_ = false;
    if (control) {
      if (frame_.opcode == Opcode::kClose) {
        if (const std::error_code error = CheckClosePayload(control_)) return Fail(position, error);
      }
      return ReadOutcome{position, Message{ControlKind(frame_.opcode), std::exchange(control_, {})}, {}};
    }
    if (frame_.fin) {
      // A text message may not end inside a character.
      if (message_kind_ == MessageKind::kText && !text_.IsComplete()) return Fail(position, Error::kInvalidUtf8);
      in_message_ = false;
      return ReadOutcome{position, Message{message_kind_, std::exchange(message_, {})}, {}};
    }
  }
}

}  // namespace vantrel::ws
