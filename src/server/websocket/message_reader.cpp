#include "server/websocket/message_reader.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "server/websocket/error.hpp"
#include "server/websocket/frame_mask.hpp"
#include "server/websocket/limits.hpp"

namespace vantrel::ws {
namespace {

// Data payload that is looked at (text, to be validated) is unmasked through this much room on
// the stack.
constexpr std::size_t kScratchBytes = 512;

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
    message_bytes_ = 0;
    text_.Reset();
  }
  if (!IsControl(header.opcode)) {
    // The message limit counts the whole message's payload; refused before any of it is read.
    if (header.payload_length > kMaxMessageBytes - message_bytes_) return Error::kMessageTooLarge;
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

    // Take as much of the payload as is here.
    const bool control = IsControl(frame_.opcode);
    const std::uint64_t wanted = frame_.payload_length - frame_received_;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, input.size() - position));
    const std::span<const std::uint8_t> arrived = input.subspan(position, take);
    if (control) {
      // Kept, unmasked in place: at most 125 bytes.
      const std::size_t old_size = control_.size();
      control_.insert(control_.end(), arrived.begin(), arrived.end());
      ApplyMask(std::span<std::uint8_t>(control_.data() + old_size, take), frame_.mask_key, frame_received_);
    } else if (message_kind_ == MessageKind::kText || observe_data_) {
      // Text is checked as it arrives, so invalid text ends the connection without waiting;
      // binary payload needs no look at all unless it is observed.
      std::array<std::uint8_t, kScratchBytes> scratch;
      for (std::size_t done = 0; done < take;) {
        const std::size_t piece = std::min(take - done, scratch.size());
        const std::span<std::uint8_t> unmasked(scratch.data(), piece);
        std::copy_n(arrived.begin() + static_cast<std::ptrdiff_t>(done), piece, unmasked.begin());
        ApplyMask(unmasked, frame_.mask_key, frame_received_ + done);
        done += piece;
        if (observe_data_) observe_data_(unmasked);
        if (message_kind_ == MessageKind::kText && !text_.Feed(unmasked)) return Fail(position + take, Error::kInvalidUtf8);
      }
    }
    if (!control) message_bytes_ += take;
    position += take;
    frame_received_ += take;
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
      return ReadOutcome{position, Message{message_kind_, {}, message_bytes_}, {}};
    }
  }
}

}  // namespace vantrel::ws
