#pragma once

#include <memory>
#include <utility>

namespace vantrel {

namespace detail {
using ThreadEntry = unsigned(__stdcall*)(void*);
// Starts `entry(argument)` on a thread with a 2 MiB stack and closes its handle at once.
[[nodiscard]] bool StartThreadWithClosedHandle(ThreadEntry entry, void* argument) noexcept;

template <typename Body>
unsigned __stdcall RunOwnedBody(void* argument) {
  const std::unique_ptr<Body> body(static_cast<Body*>(argument));
  (*body)();
  return 0;
}
}  // namespace detail

// Runs `body` on an ordinary unnamed thread with a 2 MiB stack that nobody joins: the
// handle is closed at once and the thread ends by itself or with the process. False when
// the thread cannot be created; `body` is then destroyed unrun.
template <typename Body>
[[nodiscard]] bool StartUnjoinedThread(Body body) {
  auto owned = std::make_unique<Body>(std::move(body));
  if (!detail::StartThreadWithClosedHandle(&detail::RunOwnedBody<Body>, owned.get())) return false;
  owned.release();  // the thread owns it now
  return true;
}

}  // namespace vantrel
