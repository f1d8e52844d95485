#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantrel::http {

// An answer made when it is asked for, from the program's state at that moment.
struct LiveAnswer {
  std::string content_type;  // with its charset, as the page's files give theirs
  std::string body;
};

// Called with the request's query (after '?', "" when none), on one of the server's workers:
// it must be safe to call from any thread, and quick.
using LiveHandler = std::function<LiveAnswer(std::string_view query)>;

// A path the server answers from a handler instead of the page's table.
struct LiveRoute {
  std::string path;
  LiveHandler handler;
};

}  // namespace vantrel::http
