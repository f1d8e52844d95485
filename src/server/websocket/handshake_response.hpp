#pragma once

#include <string>
#include <string_view>

namespace vantrel::ws {

// The complete 101 response for an accepted request: the status line with the request's HTTP
// version, the three upgrade header fields in lower case, and the empty line. Nothing more.
[[nodiscard]] std::string BuildHandshakeResponse(std::string_view http_version, std::string_view client_key);

}  // namespace vantrel::ws
