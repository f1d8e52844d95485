#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantrel::http {

// An answer made when it is asked for (the server's state, say), rather than a file of the page.
struct LiveAnswer {
  std::string content_type;
  std::string body;
  std::string status = "200 OK";  // the status line's code and reason (a query it cannot read: 400)
};

// Called on the connection's own task with the request target's query (after the '?', empty
// when there is none); any thread may run it, so it reads only what is safe to read from there.
using LiveHandler = std::function<LiveAnswer(std::string_view query)>;

// A GET or HEAD for exactly `path` is answered by `handler`.
struct LiveRoute {
  std::string path;
  LiveHandler handler;
};

}  // namespace vantrel::http
