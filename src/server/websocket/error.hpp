#pragma once

#include <system_error>
#include <type_traits>

namespace vantrel::ws {

// Every rule of the WebSocket layer that can refuse a handshake, end a connection or refuse a
// setting, one enumerator each, so that a caller (and a test) can tell which rule fired.
enum class Error {
  // Opening handshake: limits and the form of the request.
  kRequestTooLarge = 1,
  kTooManyReceives,
  kReceivesTooSmall,
  kTooManyHeaderFields,
  kClosedDuringHandshake,
  kMalformedRequestLine,
  kMalformedHeaderField,
  kNotHttp1,
  // Opening handshake: what the request asks for.
  kDataAfterRequest,
  kMethodNotGet,
  kHttpVersionTooOld,
  kNoConnectionUpgrade,
  kNoUpgradeWebSocket,
  kBadWebSocketVersion,
  kNoWebSocketKey,
  kOriginNotAllowed,
  // Frames and messages from the client.
  kReservedBitsSet,
  kUnknownOpcode,
  kUnmaskedFrame,
  kFragmentedControlFrame,
  kControlFrameTooLong,
  kNonMinimalLength,
  kLengthTopBitSet,
  kFrameTooLarge,
  kUnexpectedContinuation,
  kExpectedContinuation,
  kMessageTooLarge,
  kInvalidUtf8,
  kCloseTooShort,
  kInvalidCloseReason,
  kEndOfStreamMidMessage,
  // Sending.
  kSendKindNotAllowed,
  kPongTooLong,
  kSendAfterFailure,
  // Origins given to OriginPolicy::Allow.
  kOriginEmpty,
  kOriginNoScheme,
  kOriginBadScheme,
  kOriginHasUserinfo,
  kOriginHasPath,
  kOriginEmptyHost,
  kOriginBadHost,
  kOriginBadPort,
};

[[nodiscard]] const std::error_category& ErrorCategory() noexcept;

[[nodiscard]] inline std::error_code make_error_code(Error e) noexcept {
  return {static_cast<int>(e), ErrorCategory()};
}

}  // namespace vantrel::ws

template <>
struct std::is_error_code_enum<vantrel::ws::Error> : std::true_type {};
