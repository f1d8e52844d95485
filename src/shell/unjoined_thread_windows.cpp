#include "shell/unjoined_thread.hpp"

#include <windows.h>
#include <process.h>

#include <cstdint>

namespace vantrel::detail {

namespace {
constexpr unsigned kThreadStackBytes = 2u * 1024u * 1024u;
}  // namespace

bool StartThreadWithClosedHandle(ThreadEntry entry, void* argument) noexcept {
  // _beginthreadex rather than CreateThread, so the C runtime is set up for the thread.
  const std::uintptr_t handle =
      _beginthreadex(nullptr, kThreadStackBytes, entry, argument, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) return false;
  (void)CloseHandle(reinterpret_cast<HANDLE>(handle));
  return true;
}

}  // namespace vantrel::detail
