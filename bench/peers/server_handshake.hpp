#pragma once
// The server's side of the opening handshake, for the peers: the 101 answer to a request.

#include <optional>
#include <string>
#include <string_view>

#include "client_handshake.hpp"
#include "websocket_accept.hpp"

namespace vantrel::bench {

// `head` is the request up to, not including, its blank line. The answer, or nothing when the
// request has no Sec-WebSocket-Key.
inline std::optional<std::string> HandshakeAnswer(std::string_view head) {
  std::string_view key;
  for (std::size_t at = 0; at < head.size();) {
    auto line_end = head.find("\r\n", at);
    if (line_end == std::string_view::npos) line_end = head.size();
    const std::string_view line = head.substr(at, line_end - at);
    at = line_end + 2;
    const auto colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoringCase(line.substr(0, colon), "Sec-WebSocket-Key")) {
      key = line.substr(colon + 1);
      while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
      while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    }
  }
  if (key.empty()) return std::nullopt;
  return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
         WebSocketAcceptFor(key) + "\r\n\r\n";
}

}  // namespace vantrel::bench
