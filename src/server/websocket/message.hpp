#pragma once

#include <cstdint>
#include <vector>

namespace vantrel::ws {

enum class MessageKind { kText, kBinary, kPing, kPong, kClose };

// One complete message from the client. The server never uses what a text or binary message
// says, so its payload is checked as it arrives (lengths, limits, UTF-8 for text) and then
// dropped: only its length is kept, and a client's memory cost does not grow with what it sends.
struct Message {
  MessageKind kind = MessageKind::kBinary;
  // Control messages only, unmasked (at most 125 bytes); for a close: the raw close payload
  // (code and reason). Empty for text and binary.
  std::vector<std::uint8_t> payload;
  std::uint64_t data_bytes = 0;  // text and binary: the length of the message's payload
};

}  // namespace vantrel::ws
