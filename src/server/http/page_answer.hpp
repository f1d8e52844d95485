#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "page/page_file.hpp"
#include "server/http/live_route.hpp"
#include "server/websocket/handshake_request.hpp"
#include "server/websocket/origin_policy.hpp"

namespace vantrel::http {

// The complete response to one request for the page: the status line and header fields, then
// the body (empty for HEAD and 304), which points into the page's table, or for a live route
// is held here.
struct PageAnswer {
  std::string head;
  std::span<const std::uint8_t> body;
  std::string live_body;

  [[nodiscard]] std::span<const std::uint8_t> Body() const noexcept {
    if (!live_body.empty()) return {reinterpret_cast<const std::uint8_t*>(live_body.data()), live_body.size()};
    return body;
  }
};

// Answers a request that does not ask for an upgrade, from the page's table alone: a GET or HEAD
// from another site (JudgeRequestSite with `origins`) is 403 whatever its path; a GET or HEAD
// for "/" (the index) or a file's path, the query ignored, is 200 with the file (304 when
// If-None-Match names its ETag); a GET or HEAD for a live route's exact path is 200 with its
// handler's answer, never cached and without an ETag; any other path is 404. Nothing when the
// connection is to be closed without a response: another method, or a Host field that is
// missing, repeated or not the loopback host.
[[nodiscard]] std::optional<PageAnswer> AnswerPageRequest(const ws::RequestHead& request,
                                                          std::span<const page::PageFile> page,
                                                          std::span<const LiveRoute> live = {},
                                                          const ws::OriginPolicy& origins = ws::OriginPolicy{});

// A short text answer, never cached: `status` is the status line's code and reason ("400 Bad
// Request"), `text` the body (none for HEAD).
[[nodiscard]] PageAnswer TextAnswer(std::string_view status, std::string text, bool head_only = false);

}  // namespace vantrel::http
