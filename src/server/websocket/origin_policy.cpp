#include "server/websocket/origin_policy.hpp"

#include <algorithm>

#include "server/websocket/ascii.hpp"
#include "server/websocket/error.hpp"

namespace vantrel::ws {
namespace {

std::string Lowered(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), AsciiLower);
  return out;
}

bool IsSchemeChar(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '+' || c == '-' || c == '.'; }

bool IsRegNameChar(char c) {
  return IsAsciiAlpha(c) || IsAsciiDigit(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool IsIpv6LiteralChar(char c) {
  return IsAsciiDigit(c) || (AsciiLower(c) >= 'a' && AsciiLower(c) <= 'f') || c == ':' || c == '.';
}

// Dotted-decimal IPv4 in 127.0.0.0/8: four decimal parts of 0-255 without leading zeros.
bool IsLoopbackIpv4(std::string_view host) {
  int part_count = 0;
  int first_part = -1;
  while (true) {
    const std::size_t dot = host.find('.');
    const std::string_view part = host.substr(0, dot);
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (const char c : part) {
      if (!IsAsciiDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255) return false;
    if (part_count == 0) first_part = value;
    ++part_count;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
  }
  return part_count == 4 && first_part == 127;
}

std::string Normalised(const OriginParts& parts) {
  std::string out = parts.scheme + "://" + parts.host;
  if (!parts.port.empty()) out += ":" + parts.port;
  return out;
}

}  // namespace

std::error_code ParseOrigin(std::string_view origin, OriginParts& parts) {
  if (origin.empty()) return Error::kOriginEmpty;
  const std::size_t separator = origin.find("://");
  if (separator == std::string_view::npos || separator == 0) return Error::kOriginNoScheme;
  const std::string_view scheme = origin.substr(0, separator);
  if (!IsAsciiAlpha(scheme[0]) || !std::all_of(scheme.begin(), scheme.end(), IsSchemeChar)) {
    return Error::kOriginBadScheme;
  }

  std::string_view authority = origin.substr(separator + 3);
  const std::size_t path_start = authority.find_first_of("/?#");
  const bool has_path = path_start != std::string_view::npos;
  authority = authority.substr(0, path_start);
  if (authority.find('@') != std::string_view::npos) return Error::kOriginHasUserinfo;
  if (has_path) return Error::kOriginHasPath;

  std::string_view host;
  std::string_view after_host;
  if (!authority.empty() && authority[0] == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos || close == 1) return Error::kOriginBadHost;
    host = authority.substr(0, close + 1);
    if (!std::all_of(host.begin() + 1, host.end() - 1, IsIpv6LiteralChar)) return Error::kOriginBadHost;
    after_host = authority.substr(close + 1);
    if (!after_host.empty() && after_host[0] != ':') return Error::kOriginBadHost;
  } else {
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    after_host = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
    if (host.empty()) return Error::kOriginEmptyHost;
    if (!std::all_of(host.begin(), host.end(), IsRegNameChar)) return Error::kOriginBadHost;
  }

  std::string_view port;
  if (!after_host.empty()) {
    port = after_host.substr(1);
    if (port.empty() || port.size() > 5 || !std::all_of(port.begin(), port.end(), IsAsciiDigit)) {
      return Error::kOriginBadPort;
    }
    int value = 0;
    for (const char c : port) value = value * 10 + (c - '0');
    if (value > 65535) return Error::kOriginBadPort;
  }

  parts.scheme = Lowered(scheme);
  parts.host = Lowered(host);
  parts.port = std::string(port);
  return {};
}

bool IsLoopbackOrigin(const OriginParts& parts) {
  if (parts.scheme != "http" && parts.scheme != "https") return false;
  return parts.host == "localhost" || parts.host == "[::1]" || IsLoopbackIpv4(parts.host);
}

std::error_code OriginPolicy::Allow(std::string_view origin) {
  if (origin == "*") {
    allow_any_ = true;
    return {};
  }
  if (origin == "null") {
    allow_null_ = true;
    return {};
  }
  OriginParts parts;
  if (const std::error_code error = ParseOrigin(origin, parts)) return error;
  allowed_.push_back(Normalised(parts));
  return {};
}

bool OriginPolicy::Admits(std::optional<std::string_view> origin) const {
  if (!origin.has_value() || allow_any_) return true;
  if (*origin == "null") return allow_null_;
  OriginParts parts;
  if (ParseOrigin(*origin, parts)) return false;
  if (IsLoopbackOrigin(parts)) return true;
  return std::find(allowed_.begin(), allowed_.end(), Normalised(parts)) != allowed_.end();
}

}  // namespace vantrel::ws
