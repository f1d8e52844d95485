#pragma once

#include <cstdint>
#include <vector>

namespace vantrel::ws {

enum class MessageKind { kText, kBinary, kPing, kPong, kClose };

// One complete message from the client, its payload unmasked and reassembled from its frames.
struct Message {
  MessageKind kind = MessageKind::kBinary;
  std::vector<std::uint8_t> payload;  // for a close: the raw close payload (code and reason)
};

}  // namespace vantrel::ws
