#include "server/websocket/accept_key.hpp"

#include <cstdint>
#include <span>

#include "server/websocket/base64.hpp"
#include "server/websocket/sha1.hpp"

namespace vantrel::ws {
namespace {

constexpr std::string_view kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

std::span<const std::uint8_t> AsBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

}  // namespace

std::string ComputeAcceptKey(std::string_view client_key) {
  Sha1 sha1;
  sha1.Update(AsBytes(client_key));
  sha1.Update(AsBytes(kWebSocketGuid));
  const Sha1Digest digest = sha1.Finish();
  return EncodeBase64(digest);
}

}  // namespace vantrel::ws
