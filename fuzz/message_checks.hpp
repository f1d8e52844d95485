#pragma once

#include <cstdlib>
#include <span>

#include "server/websocket/limits.hpp"
#include "server/websocket/message.hpp"
#include "server/websocket/utf8_validator.hpp"

namespace vantrel::fuzz {

// Aborts unless the message respects the limits and rules the message reader enforces.
inline void CheckMessage(const ws::Message& message) {
  switch (message.kind) {
    case ws::MessageKind::kText:
      if (!ws::IsValidUtf8(message.payload)) std::abort();
      [[fallthrough]];
    case ws::MessageKind::kBinary:
      if (message.payload.size() > ws::kMaxMessageBytes) std::abort();
      break;
    case ws::MessageKind::kClose:
      if (message.payload.size() == 1) std::abort();
      if (message.payload.size() > 2 && !ws::IsValidUtf8(std::span<const std::uint8_t>(message.payload).subspan(2))) {
        std::abort();
      }
      [[fallthrough]];
    case ws::MessageKind::kPing:
    case ws::MessageKind::kPong:
      if (message.payload.size() > ws::kMaxControlPayloadBytes) std::abort();
      break;
  }
}

}  // namespace vantrel::fuzz
