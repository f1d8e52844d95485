#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace vantrel::ws {

// Which browser origins may open the stream. A request without an Origin header (a native
// client) and one from a loopback origin (http or https; localhost, 127.0.0.0/8 or [::1];
// any port) are always admitted; everything else only when allowed explicitly.
class OriginPolicy {
 public:
  // Admits one more origin: an exact serialised origin ("https://example.com",
  // "http://host:8080"), "null", or "*" for any. A malformed value is refused with an error.
  [[nodiscard]] std::error_code Allow(std::string_view origin);

  // `origin` is the request's Origin header value, or empty when the request had none.
  [[nodiscard]] bool Admits(std::optional<std::string_view> origin) const;

 private:
  std::vector<std::string> allowed_;
  bool allow_null_ = false;
  bool allow_any_ = false;
};

}  // namespace vantrel::ws
