#pragma once

#include <string_view>

namespace vantrel::http {

// True when a Host header value names this machine's loopback host: 127.0.0.1, localhost (any
// case) or [::1], with or without a port. A browser sends the name it resolved, so a page from a
// web site whose name was made to resolve to 127.0.0.1 (DNS rebinding) sends that name instead.
[[nodiscard]] bool IsLoopbackHost(std::string_view host);

}  // namespace vantrel::http
