#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel::http {

// An answer made when it is asked for (the server's state, say), rather than a file of the page.
struct LiveAnswer {
  std::string content_type;
  std::string body;
  std::string status = "200 OK";  // the status line's code and reason (a query it cannot read: 400)
  // Set by a HEAD handler that made no body: the length the GET's body would have had.
  std::optional<std::size_t> body_length = std::nullopt;
};

// Called on the connection's own task with the request target's query (after the '?', empty
// when there is none); any thread may run it, so it reads only what is safe to read from there.
using LiveHandler = std::function<LiveAnswer(std::string_view query)>;

// A GET or HEAD for exactly `path` is answered by `handler`; a HEAD by `head` instead when there
// is one, so that an answer that is costly to make is only measured.
struct LiveRoute {
  std::string path;
  LiveHandler handler;
  LiveHandler head = {};
};

}  // namespace vantrel::http
