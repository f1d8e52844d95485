#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vantrel::ws {

// Which browser origins may open the stream. A request without an Origin header (a native
// client) and one from a loopback origin (http or https; localhost, 127.0.0.0/8 in dotted
// decimal, or [::1]; any port) are always admitted; everything else, "null" included, only
// when allowed explicitly. Browsers send the Origin of the page that opens a WebSocket, so this
// keeps web sites the user visits from reading the stream.
class OriginPolicy {
 public:
  // Admits one more origin: an exact serialised origin ("https://example.com",
  // "http://host:8080"; scheme and host compared ignoring ASCII case, the port as written),
  // "null" (pages opened from local files and sandboxed frames), or "*" for any origin. A
  // malformed value (no scheme, userinfo, a path, an empty host, a bad port) is an error and
  // changes nothing.
  [[nodiscard]] std::error_code Allow(std::string_view origin);

  // `origin` is the request's Origin header value, or nullopt when the request had none.
  [[nodiscard]] bool Admits(std::optional<std::string_view> origin) const;

 private:
  std::vector<std::string> allowed_;  // normalised: scheme and host in lower case
  bool allow_null_ = false;
  bool allow_any_ = false;
};

// The parts of a serialised origin "scheme://host[:port]".
struct OriginParts {
  std::string scheme;  // lower case
  std::string host;    // lower case; an IPv6 address keeps its brackets
  std::string port;    // digits as written, empty when absent
};

// Splits a serialised origin into its parts, refusing anything an origin cannot contain.
[[nodiscard]] std::error_code ParseOrigin(std::string_view origin, OriginParts& parts);

// True for http and https origins on localhost, 127.0.0.0/8 and [::1].
[[nodiscard]] bool IsLoopbackOrigin(const OriginParts& parts);

}  // namespace vantrel::ws
