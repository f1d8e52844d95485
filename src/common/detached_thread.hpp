#pragma once

#include <cstddef>

#include "common/thread_body.hpp"

namespace vantrel {

// Stack size of every thread the program starts itself (event bridge, render and server threads).
inline constexpr std::size_t kDetachedThreadStackBytes = 2 * 1024 * 1024;

// Starts `body` on a new unnamed thread with a 2 MiB stack that nobody joins: its handle is
// closed at once and the end of the process ends it. False when the thread could not be
// created; `body` is then destroyed without having run.
[[nodiscard]] bool StartDetachedThread(ThreadBody body);

// The way a caller starts its threads: StartDetachedThread, or a test's stand-in.
using ThreadStarter = bool (*)(ThreadBody body);

}  // namespace vantrel
