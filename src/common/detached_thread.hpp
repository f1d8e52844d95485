#pragma once

#include <cstddef>
#include <functional>

namespace vantrel {

// Stack size of every thread the program starts itself (event bridge, render and server threads).
inline constexpr std::size_t kDetachedThreadStackBytes = 2 * 1024 * 1024;

// Starts `body` on a new unnamed thread with a 2 MiB stack that nobody joins: its handle is
// closed at once and the end of the process ends it. False when the thread could not be
// created; `body` is then destroyed without having run.
[[nodiscard]] bool StartDetachedThread(std::function<void()> body);

// While set, every StartDetachedThread fails as if the system refused the thread.
void FailThreadStartsForTesting(bool fail);

}  // namespace vantrel
