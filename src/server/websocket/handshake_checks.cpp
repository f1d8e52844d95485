#include "server/websocket/handshake_checks.hpp"

#include "server/websocket/ascii.hpp"
#include "server/websocket/error.hpp"

namespace vantrel::ws {
namespace {

// True when the Connection value, visible ASCII split at spaces, tabs and commas, holds the
// token "upgrade" in any case.
bool HasUpgradeToken(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte != '\t' && (byte < 0x20 || byte > 0x7E)) return false;
  }
  while (!value.empty()) {
    const std::size_t end = value.find_first_of(" \t,");
    if (EqualsIgnoringAsciiCase(value.substr(0, end), "upgrade")) return true;
    if (end == std::string_view::npos) break;
    value.remove_prefix(end + 1);
  }
  return false;
}

Unexpected<std::error_code> Refused(Error rule) { return Unexpected<std::error_code>{make_error_code(rule)}; }

}  // namespace

bool AsksForUpgrade(const RequestHead& head) {
  const HeaderField* connection = head.Find("Connection");
  return head.Find("Upgrade") != nullptr || (connection != nullptr && HasUpgradeToken(connection->value));
}

Expected<UpgradeRequest, std::error_code> CheckUpgradeRequest(const RequestHead& head, const OriginPolicy& origins) {
  // The method must be GET.
  if (head.method != "GET") return Refused(Error::kMethodNotGet);
  // HTTP/1.0 cannot upgrade.
  if (head.version_minor < 1) return Refused(Error::kHttpVersionTooOld);
  // The client must ask for a connection upgrade...
  const HeaderField* connection = head.Find("Connection");
  if (connection == nullptr || !HasUpgradeToken(connection->value)) return Refused(Error::kNoConnectionUpgrade);
  // ...to WebSocket...
  const HeaderField* upgrade = head.Find("Upgrade");
  if (upgrade == nullptr || !EqualsIgnoringAsciiCase(upgrade->value, "websocket")) {
    return Refused(Error::kNoUpgradeWebSocket);
  }
  // ...in the one protocol version spoken here...
  const HeaderField* version = head.Find("Sec-WebSocket-Version");
  if (version == nullptr || version->value != "13") return Refused(Error::kBadWebSocketVersion);
  // ...with a key to prove the response was made for this request.
  const HeaderField* key = head.Find("Sec-WebSocket-Key");
  if (key == nullptr) return Refused(Error::kNoWebSocketKey);
  // Browser pages may connect only from admitted origins: the stream must not be readable by
  // any web site the user happens to visit.
  const HeaderField* origin = head.Find("Origin");
  if (!origins.Admits(origin == nullptr ? std::nullopt : std::optional<std::string_view>(origin->value))) {
    return Refused(Error::kOriginNotAllowed);
  }
  return UpgradeRequest{head.version, key->value};
}

}  // namespace vantrel::ws
