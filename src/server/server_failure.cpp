#include "server/server_failure.hpp"

namespace vantrel {

std::string_view ServerFailureTitle(ServerFailureKind kind) noexcept {
  return kind == ServerFailureKind::kPanic ? "WebSocket Server Panic" : "WebSocket Server Error";
}

std::string ServerFailureLine(const ServerFailure& failure) {
  std::string line(ServerFailureTitle(failure.kind));
  line += ": ";
  // Paragraphs run on, one space apart.
  bool in_break = false;
  for (const char c : failure.text) {
    if (c == '\n') {
      in_break = true;
      continue;
    }
    if (in_break) line.push_back(' ');
    in_break = false;
    line.push_back(c);
  }
  return line;
}

}  // namespace vantrel
