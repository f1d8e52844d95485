#pragma once

#include <system_error>

namespace vantrel {

// What the accept loop does after an accept that failed on an open listener. No failure ends
// the loop: only the server's own stop, which closes the listener, does.
enum class AcceptErrorAction {
  // One connection went wrong before it was taken (aborted or reset by its peer, say): the
  // listener is sound, so the next one is accepted at once.
  kAcceptNext,
  // The process or the system is out of descriptors, buffers or memory, or the failure is not
  // known to be one connection's: accepting again at once would fail the same way, so the loop
  // waits a little first.
  kPauseThenRetry,
};

[[nodiscard]] AcceptErrorAction OnAcceptError(const std::error_code& error) noexcept;

}  // namespace vantrel
