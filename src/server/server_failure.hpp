#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantrel {

// The two kinds of failure the server reports, by the title they are shown under.
enum class ServerFailureKind {
  kError,  // "WebSocket Server Error": the listener or the runtime could not be set up
  kPanic,  // "WebSocket Server Panic": an unexpected failure ended the server
};

// A failure that ended (or prevented) the stream while the rest of the program goes on.
struct ServerFailure {
  ServerFailureKind kind = ServerFailureKind::kError;
  std::string text;  // UTF-8, may span lines
};

[[nodiscard]] std::string_view ServerFailureTitle(ServerFailureKind kind) noexcept;

// How the server's host shows a failure: the program in a modal dialog, vantrel-synth as one
// line on standard error. Called on the server thread; the server goes on once it returns.
using ServerFailureReport = std::function<void(const ServerFailure&)>;

// "Title: text" on one line, each run of line breaks in the text turned into one space.
[[nodiscard]] std::string ServerFailureLine(const ServerFailure& failure);

}  // namespace vantrel
