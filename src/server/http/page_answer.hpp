#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "page/page_file.hpp"
#include "server/http/live_route.hpp"
#include "server/websocket/handshake_request.hpp"

namespace vantrel::http {

// The complete response to one request for the page: the status line and header fields, then
// the body (empty for HEAD and 304): a file's points into the page's table, a live route's is
// held in `live_body`.
struct PageAnswer {
  std::string head;
  std::span<const std::uint8_t> body;
  std::string live_body;
};

// Answers a request that does not ask for an upgrade, from the page's table alone: a GET or HEAD
// for "/" (the index) or a file's path, the query ignored, is 200 with the file (304 when
// If-None-Match names its ETag); a live route's exact path, the query ignored, is 200 with what
// its handler makes, never cached; any other path is 404. Nothing when the connection is to be
// closed without a response: another method, or a Host that is not the loopback host.
[[nodiscard]] std::optional<PageAnswer> AnswerPageRequest(const ws::RequestHead& request,
                                                          std::span<const page::PageFile> page,
                                                          std::span<const LiveRoute> live_routes = {});

}  // namespace vantrel::http
