#pragma once

#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include <asio/ip/tcp.hpp>

#include "common/expected.hpp"

namespace vantrel {

enum class ListenAddressError {
  kMissingPort = 1,  // no ":" before the port
  kBadHost,          // not a dotted-decimal IPv4 address
  kBadPort,          // not a decimal number from 0 to 65535
};

[[nodiscard]] const std::error_category& ListenAddressErrorCategory() noexcept;
[[nodiscard]] std::error_code make_error_code(ListenAddressError error) noexcept;

// Parses "a.b.c.d:port" as a numeric IPv4 socket address; no name is ever resolved.
[[nodiscard]] Expected<asio::ip::tcp::endpoint, std::error_code> ParseListenAddress(std::string_view text);

// The port as written in the address ("12345" for "127.0.0.1:12345"), for the bind failure
// dialog, which names it even when the address does not parse.
[[nodiscard]] std::string ListenPortText(std::string_view text);

}  // namespace vantrel

template <>
struct std::is_error_code_enum<vantrel::ListenAddressError> : std::true_type {};
