#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "page/page_file.hpp"
#include "server/websocket/handshake_request.hpp"

namespace vantrel::http {

// The complete response to one request for the page: the status line and header fields, then
// the body (empty for HEAD and 304), which points into the page's table.
struct PageAnswer {
  std::string head;
  std::span<const std::uint8_t> body;
};

// Answers a request that does not ask for an upgrade, from the page's table alone: a GET or HEAD
// for "/" (the index) or a file's path, the query ignored, is 200 with the file (304 when
// If-None-Match names its ETag); any other path is 404. Nothing when the connection is to be
// closed without a response: another method, or a Host field that is missing, repeated or not
// the loopback host.
[[nodiscard]] std::optional<PageAnswer> AnswerPageRequest(const ws::RequestHead& request,
                                                          std::span<const page::PageFile> page);

}  // namespace vantrel::http
