#pragma once

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "server/websocket/limits.hpp"
#include "server/websocket/message.hpp"
#include "server/websocket/utf8_validator.hpp"

namespace vantrel::fuzz {

// Aborts unless the message respects the limits and rules the message reader enforces. `data`
// is what the reader passed on of a text or binary message's payload, when it was observed.
inline void CheckMessage(const ws::Message& message, const std::vector<std::uint8_t>* data = nullptr) {
  switch (message.kind) {
    case ws::MessageKind::kText:
      if (data != nullptr && !ws::IsValidUtf8(*data)) std::abort();
      [[fallthrough]];
    case ws::MessageKind::kBinary:
      // Data payloads are not kept: only their length.
      if (!message.payload.empty() || message.data_bytes > ws::kMaxMessageBytes) std::abort();
      if (data != nullptr && data->size() != message.data_bytes) std::abort();
      break;
    case ws::MessageKind::kClose:
      if (message.payload.size() == 1) std::abort();
      if (message.payload.size() > 2 && !ws::IsValidUtf8(std::span<const std::uint8_t>(message.payload).subspan(2))) {
        std::abort();
      }
      [[fallthrough]];
    case ws::MessageKind::kPing:
    case ws::MessageKind::kPong:
      if (message.payload.size() > ws::kMaxControlPayloadBytes || message.data_bytes != 0) std::abort();
      break;
  }
}

}  // namespace vantrel::fuzz
