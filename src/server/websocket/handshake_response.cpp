#include "server/websocket/handshake_response.hpp"

#include "server/websocket/accept_key.hpp"

namespace vantrel::ws {

std::string BuildHandshakeResponse(std::string_view http_version, std::string_view client_key) {
  std::string response;
  response.reserve(128);
  response += http_version;
  response += " 101 Switching Protocols\r\n";
  response += "connection: Upgrade\r\n";
  response += "upgrade: websocket\r\n";
  response += "sec-websocket-accept: ";
  response += ComputeAcceptKey(client_key);
  response += "\r\n\r\n";
  return response;
}

}  // namespace vantrel::ws
