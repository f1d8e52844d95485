#pragma once

#include <string>
#include <string_view>

namespace vantrel::ws {

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key (RFC 6455 section 4.2.2):
// Base64 of the SHA-1 of the key followed by the protocol's fixed GUID.
[[nodiscard]] std::string ComputeAcceptKey(std::string_view client_key);

}  // namespace vantrel::ws
