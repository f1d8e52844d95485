#include "server/websocket/error.hpp"

#include <string>

namespace vantrel::ws {
namespace {

class WebSocketCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "websocket"; }

  std::string message(int value) const override {
    switch (static_cast<Error>(value)) {
      case Error::kRequestTooLarge: return "handshake request larger than 65536 bytes";
      case Error::kTooManyReceives: return "handshake request took more than 512 receives";
      case Error::kReceivesTooSmall: return "handshake request arrived in receives averaging under 128 bytes";
      case Error::kTooManyHeaderFields: return "handshake request has more than 124 header fields";
      case Error::kClosedDuringHandshake: return "client closed the connection before the request was complete";
      case Error::kMalformedRequestLine: return "malformed HTTP request line";
      case Error::kMalformedHeaderField: return "malformed HTTP header field";
      case Error::kNotHttp1: return "not an HTTP/1.x request";
      case Error::kDataAfterRequest: return "client sent data before the handshake response";
      case Error::kMethodNotGet: return "handshake method is not GET";
      case Error::kHttpVersionTooOld: return "handshake HTTP version is lower than 1.1";
      case Error::kNoConnectionUpgrade: return "Connection header has no upgrade token";
      case Error::kNoUpgradeWebSocket: return "Upgrade header is not websocket";
      case Error::kBadWebSocketVersion: return "Sec-WebSocket-Version is not 13";
      case Error::kNoWebSocketKey: return "Sec-WebSocket-Key header is missing";
      case Error::kOriginNotAllowed: return "Origin is not allowed";
      case Error::kReservedBitsSet: return "frame has reserved bits set";
      case Error::kUnknownOpcode: return "frame has an unknown opcode";
      case Error::kUnmaskedFrame: return "client frame is not masked";
      case Error::kFragmentedControlFrame: return "control frame is fragmented";
      case Error::kControlFrameTooLong: return "control frame payload longer than 125 bytes";
      case Error::kNonMinimalLength: return "frame length not in its shortest form";
      case Error::kLengthTopBitSet: return "64-bit frame length has its top bit set";
      case Error::kFrameTooLarge: return "frame payload larger than 16777216 bytes";
      case Error::kUnexpectedContinuation: return "continuation frame outside a fragmented message";
      case Error::kExpectedContinuation: return "new data frame inside a fragmented message";
      case Error::kMessageTooLarge: return "message larger than 67108864 bytes";
      case Error::kInvalidUtf8: return "text message is not valid UTF-8";
      case Error::kCloseTooShort: return "close payload of one byte";
      case Error::kInvalidCloseReason: return "close reason is not valid UTF-8";
      case Error::kEndOfStreamMidMessage: return "connection ended inside a frame or message";
      case Error::kSendKindNotAllowed: return "the server sends only binary and pong messages";
      case Error::kPongTooLong: return "pong payload longer than 125 bytes";
      case Error::kSendAfterFailure: return "an earlier send on this connection failed";
      case Error::kOriginEmpty: return "origin is empty";
      case Error::kOriginNoScheme: return "origin has no scheme";
      case Error::kOriginBadScheme: return "origin scheme is malformed";
      case Error::kOriginHasUserinfo: return "origin has user information";
      case Error::kOriginHasPath: return "origin has a path, query or fragment";
      case Error::kOriginEmptyHost: return "origin has an empty host";
      case Error::kOriginBadHost: return "origin host is malformed";
      case Error::kOriginBadPort: return "origin port is malformed";
    }
    return "unknown websocket error";
  }
};

}  // namespace

const std::error_category& ErrorCategory() noexcept {
  static const WebSocketCategory category;
  return category;
}

}  // namespace vantrel::ws
