#include "server/accept_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>

#include <asio/error.hpp>

namespace vantrel {
namespace {

using Action = AcceptErrorAction;

// Skipping a failure that persists would make the accept loop spin; pausing for one
// connection's failure would hold up the clients behind it.
TEST(AcceptErrorTest, OneConnectionsFailuresAreSkippedAndShortagesWaitedOut) {
  struct Case {
    const char* name;
    std::error_code error;
    Action action;
  };
  const Case cases[] = {
      {"aborted before it was taken", asio::error::connection_aborted, Action::kAcceptNext},
      {"reset before it was taken", asio::error::connection_reset, Action::kAcceptNext},
      {"interrupted", asio::error::interrupted, Action::kAcceptNext},
      {"would block", asio::error::would_block, Action::kAcceptNext},
      {"out of descriptors", asio::error::no_descriptors, Action::kPauseThenRetry},
      {"out of buffer space", asio::error::no_buffer_space, Action::kPauseThenRetry},
      {"out of memory", asio::error::no_memory, Action::kPauseThenRetry},
      {"not known", asio::error::invalid_argument, Action::kPauseThenRetry},
#ifdef _WIN32
      {"WSAEMFILE", std::error_code(WSAEMFILE, asio::system_category()), Action::kPauseThenRetry},
      {"WSAENOBUFS", std::error_code(WSAENOBUFS, asio::system_category()), Action::kPauseThenRetry},
#else
      {"system out of descriptors", std::error_code(ENFILE, asio::system_category()), Action::kPauseThenRetry},
      {"out of memory, generic", std::make_error_code(std::errc::not_enough_memory), Action::kPauseThenRetry},
      {"pending network error", std::error_code(EPROTO, asio::system_category()), Action::kAcceptNext},
      {"refused by a firewall rule", std::error_code(EPERM, asio::system_category()), Action::kAcceptNext},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(OnAcceptError(c.error), c.action);
  }
}

}  // namespace
}  // namespace vantrel
