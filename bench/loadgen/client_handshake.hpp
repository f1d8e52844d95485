#pragma once
// The client's side of the opening handshake as pure functions over text: the request it
// writes and the check of the server's 101 answer.

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>

#include "websocket_accept.hpp"

namespace vantrel::bench {

inline std::string HandshakeKey(std::uint64_t seed) {
  std::array<std::uint8_t, 16> nonce{};
  for (auto& byte : nonce) {
    seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
    byte = static_cast<std::uint8_t>(seed);
  }
  return Base64(nonce);
}

inline std::string HandshakeRequest(std::string_view host, int port, std::string_view key,
                                    std::string_view target = "/") {
  std::string request = "GET ";
  request += target;
  request += " HTTP/1.1\r\nHost: ";
  request += host;
  request += ":" + std::to_string(port);
  request += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
  request += key;
  request += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  return request;
}

inline bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

inline bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    if (EqualsIgnoringCase(text.substr(i, word.size()), word)) return true;
  }
  return false;
}

// `head` is the response up to and including the blank line. Empty when the server
// accepted the upgrade, else what was wrong.
inline std::string CheckHandshakeResponse(std::string_view head, std::string_view key) {
  const auto line_end = head.find("\r\n");
  const auto status = head.substr(0, line_end);
  if (status.substr(0, 12) != "HTTP/1.1 101") return "status line is not 101: " + std::string(status);
  bool upgrade = false, connection = false, accept = false;
  const std::string expected_accept = WebSocketAcceptFor(key);
  for (auto at = line_end + 2; at < head.size();) {
    const auto end = head.find("\r\n", at);
    const auto line = head.substr(at, end - at);
    at = end + 2;
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const auto name = line.substr(0, colon);
    auto value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (EqualsIgnoringCase(name, "Upgrade")) upgrade = EqualsIgnoringCase(value, "websocket");
    if (EqualsIgnoringCase(name, "Connection")) connection = ContainsIgnoringCase(value, "upgrade");
    if (EqualsIgnoringCase(name, "Sec-WebSocket-Accept")) accept = value == expected_accept;
  }
  if (!upgrade) return "no Upgrade: websocket";
  if (!connection) return "no Connection: Upgrade";
  if (!accept) return "Sec-WebSocket-Accept does not match the key";
  return {};
}

}  // namespace vantrel::bench
