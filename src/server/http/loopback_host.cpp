#include "server/http/loopback_host.hpp"

#include <algorithm>

#include "server/websocket/ascii.hpp"

namespace vantrel::http {

bool IsLoopbackHost(std::string_view host) {
  // An IPv6 address is bracketed, so the port is whatever follows its closing bracket.
  const std::size_t name_end = host.starts_with('[') ? host.find(']') + 1 : host.find(':');
  const std::string_view name = host.substr(0, name_end);
  if (name_end != std::string_view::npos && name_end < host.size()) {
    const std::string_view port = host.substr(name_end);
    if (port.size() < 2 || port.size() > 6 || port.front() != ':' ||
        !std::all_of(port.begin() + 1, port.end(), ws::IsAsciiDigit)) {
      return false;
    }
  }
  return name == "127.0.0.1" || name == "[::1]" || ws::EqualsIgnoringAsciiCase(name, "localhost");
}

}  // namespace vantrel::http
