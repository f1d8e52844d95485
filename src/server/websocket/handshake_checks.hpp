#pragma once

#include <string>
#include <system_error>

#include "common/expected.hpp"
#include "server/websocket/handshake_request.hpp"
#include "server/websocket/origin_policy.hpp"

namespace vantrel::ws {

// What the response to an accepted upgrade request is built from.
struct UpgradeRequest {
  std::string http_version;  // as written in the request line
  std::string key;           // Sec-WebSocket-Key
};

// True when the request asks for a connection upgrade at all (an Upgrade header, or the upgrade
// token in Connection): such a request is a WebSocket client's, judged by CheckUpgradeRequest,
// and anything else on the stream's port is a request for the page.
[[nodiscard]] bool AsksForUpgrade(const RequestHead& head);

// Decides whether a complete, well-formed request opens a WebSocket connection. The rules run
// in a fixed order and the first that fails is the error; the origin rule comes last. Where a
// header is repeated, its first occurrence is the one checked.
[[nodiscard]] Expected<UpgradeRequest, std::error_code> CheckUpgradeRequest(const RequestHead& head,
                                                                            const OriginPolicy& origins);

}  // namespace vantrel::ws
