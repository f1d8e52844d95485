#include "server/http/page_answer.hpp"

#include <algorithm>
#include <string_view>

#include "server/http/loopback_host.hpp"
#include "server/http/request_query.hpp"
#include "server/http/request_site.hpp"
#include "server/websocket/ascii.hpp"

namespace vantrel::http {
namespace {

// The page's own files, and its stream from the loopback host; no inline script, no framing.
// data: images for the page's empty icon. A source list cannot name an IPv6 address (Chromium
// drops ws://[::1]:* with an error), and the server listens on 127.0.0.1 alone anyway.
constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; connect-src 'self' ws://127.0.0.1:* ws://localhost:*; "
    "img-src 'self' data:; worker-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";
constexpr std::string_view kNotFoundBody = "Not found\n";
constexpr std::string_view kForbiddenBody = "Forbidden: requests from other sites are refused\n";

// Fields every answer carries. One request per connection: the server closes it after answering.
std::string CommonFields() {
  std::string fields;
  fields += "X-Content-Type-Options: nosniff\r\n";
  fields += "Referrer-Policy: no-referrer\r\n";
  // Other sites' pages may not embed these files (as a script or an image, say).
  fields += "Cross-Origin-Resource-Policy: same-origin\r\n";
  fields += "Content-Security-Policy: ";
  fields += kContentSecurityPolicy;
  fields += "\r\nConnection: close\r\n";
  return fields;
}

// If-None-Match holds "*" or a list of entity tags, compared weakly (a W/ prefix ignored).
bool MatchesEtag(std::string_view if_none_match, std::string_view etag) {
  while (!if_none_match.empty()) {
    const std::size_t comma = if_none_match.find(',');
    std::string_view tag = if_none_match.substr(0, comma);
    while (!tag.empty() && (tag.front() == ' ' || tag.front() == '\t')) tag.remove_prefix(1);
    while (!tag.empty() && (tag.back() == ' ' || tag.back() == '\t')) tag.remove_suffix(1);
    if (tag.starts_with("W/")) tag.remove_prefix(2);
    if (tag == "*" || tag == etag) return true;
    if (comma == std::string_view::npos) break;
    if_none_match.remove_prefix(comma + 1);
  }
  return false;
}

// The Host field when the request has exactly one. HTTP/1.1 forbids a second, and a loopback
// check of one that a browser or a proxy reads differently from the other would be no check.
const ws::HeaderField* OnlyHost(const ws::RequestHead& request) {
  const ws::HeaderField* host = nullptr;
  for (const ws::HeaderField& field : request.fields) {
    if (!ws::EqualsIgnoringAsciiCase(field.name, "Host")) continue;
    if (host != nullptr) return nullptr;
    host = &field;
  }
  return host;
}

const page::PageFile* Find(std::span<const page::PageFile> page, std::string_view target) {
  // Only the table's own paths: nothing is decoded or normalised, so "..", "%2e", "//" and "\"
  // name no file.
  std::string_view path = target.substr(0, target.find('?'));
  if (path == "/") path = "/index.html";
  const auto found = std::find_if(page.begin(), page.end(), [&](const page::PageFile& f) { return f.path == path; });
  return found == page.end() ? nullptr : &*found;
}

const LiveRoute* FindLive(std::span<const LiveRoute> live, std::string_view target) {
  const std::string_view path = target.substr(0, target.find('?'));
  const auto found = std::find_if(live.begin(), live.end(), [&](const LiveRoute& r) { return r.path == path; });
  return found == live.end() ? nullptr : &*found;
}

}  // namespace

PageAnswer TextAnswer(std::string_view status, std::string text, bool head_only) {
  PageAnswer answer;
  answer.head = "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                std::to_string(text.size()) + "\r\nCache-Control: no-store\r\n" + CommonFields() + "\r\n";
  if (!head_only) answer.live_body = std::move(text);
  return answer;
}

std::optional<PageAnswer> AnswerPageRequest(const ws::RequestHead& request, std::span<const page::PageFile> page,
                                            std::span<const LiveRoute> live, const ws::OriginPolicy& origins) {
  // Only GET and HEAD; anything else is closed as it was before the page was served.
  const bool head_only = request.method == "HEAD";
  if (request.method != "GET" && !head_only) return std::nullopt;
  // A page from any other host name reached this port by DNS rebinding: it gets nothing.
  const ws::HeaderField* host = OnlyHost(request);
  if (host == nullptr || !IsLoopbackHost(host->value)) return std::nullopt;
  // Another site's page is refused before any route runs: it could not read the answer, but it
  // could make the server work and time it.
  if (JudgeRequestSite(request, origins) != RequestSite::kAdmitted) {
    return TextAnswer("403 Forbidden", std::string(kForbiddenBody), head_only);
  }

  PageAnswer answer;
  if (const LiveRoute* route = FindLive(live, request.target)) {
    LiveAnswer made = head_only && route->head ? route->head(QueryOf(request.target))
                                               : route->handler(QueryOf(request.target));
    // Made afresh for every request: nothing to revalidate, nothing to keep.
    answer.head = "HTTP/1.1 " + made.status + "\r\nContent-Type: " + made.content_type +
                  "\r\nContent-Length: " + std::to_string(made.body_length.value_or(made.body.size())) +
                  "\r\nCache-Control: no-store\r\n" + CommonFields() + "\r\n";
    if (!head_only) answer.live_body = std::move(made.body);
    return answer;
  }
  const page::PageFile* file = Find(page, request.target);
  if (file == nullptr) {
    answer.head = "HTTP/1.1 404 Not Found\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
                  std::to_string(kNotFoundBody.size()) + "\r\nCache-Control: no-store\r\n" + CommonFields() + "\r\n";
    if (!head_only) {
      answer.body = std::span(reinterpret_cast<const std::uint8_t*>(kNotFoundBody.data()), kNotFoundBody.size());
    }
    return answer;
  }
  // Revalidated on every load, so a new program's page is never mixed with an old one's.
  const std::string validators = "ETag: " + std::string(file->etag) + "\r\nCache-Control: no-cache\r\n";
  const ws::HeaderField* if_none_match = request.Find("If-None-Match");
  if (if_none_match != nullptr && MatchesEtag(if_none_match->value, file->etag)) {
    answer.head = "HTTP/1.1 304 Not Modified\r\n" + validators + CommonFields() + "\r\n";
    return answer;
  }
  answer.head = "HTTP/1.1 200 OK\r\nContent-Type: " + std::string(file->content_type) +
                "\r\nContent-Length: " + std::to_string(file->body.size()) + "\r\n" + validators + CommonFields() +
                "\r\n";
  if (!head_only) answer.body = file->body;
  return answer;
}

}  // namespace vantrel::http
