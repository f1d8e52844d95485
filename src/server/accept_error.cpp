#include "server/accept_error.hpp"

#include <cerrno>

#include <asio/error.hpp>

namespace vantrel {

namespace {

// Failures of the one connection being taken.
bool IsOneConnections(const std::error_code& error) {
  if (error == asio::error::connection_aborted || error == asio::error::connection_reset ||
      error == asio::error::interrupted || error == asio::error::try_again || error == asio::error::would_block) {
    return true;
  }
#ifndef _WIN32
  // Linux's accept also passes on network errors already pending on the new connection, which
  // accept(2) asks to be treated like "try again".
  const bool errno_value = error.category() == std::system_category() ||
                           error.category() == asio::system_category() ||
                           error.category() == std::generic_category();
  if (!errno_value) return false;
  switch (error.value()) {
    case EPROTO:
    case ENOPROTOOPT:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTDOWN:
    case EHOSTUNREACH:
    case ENONET:
    case EOPNOTSUPP:
    case EPERM:  // a firewall rule refused this connection
      return true;
    default:
      break;
  }
#endif
  return false;
}

}  // namespace

AcceptErrorAction OnAcceptError(const std::error_code& error) noexcept {
  // Out of descriptors (EMFILE, ENFILE, WSAEMFILE), buffers (ENOBUFS, WSAENOBUFS) or memory
  // (ENOMEM, ERROR_OUTOFMEMORY) is met with the pause, as is everything not known, so that a
  // failure that persists never makes the loop spin.
  return IsOneConnections(error) ? AcceptErrorAction::kAcceptNext : AcceptErrorAction::kPauseThenRetry;
}

}  // namespace vantrel
