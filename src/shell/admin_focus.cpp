#include "shell/admin_focus.hpp"

#include <windows.h>

#include <thread>

#include "common/windows_handles.hpp"

namespace vantrel {

namespace {

struct HandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle handle) noexcept { (void)CloseHandle(handle); }
};
using UniqueKernelHandle = UniqueHandle<HandleTraits>;

// Elevated, or not known to be: the token of a process this one cannot look into.
bool ProcessElevated(HANDLE process) {
  HANDLE raw_token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &raw_token)) return GetLastError() == ERROR_ACCESS_DENIED;
  const UniqueKernelHandle token(raw_token);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size)) return false;
  return elevation.TokenIsElevated != 0;
}

}  // namespace

bool FocusIsElevatedAboveUs() {
  // An elevated vantrel hears every window's input.
  if (ProcessElevated(GetCurrentProcess())) return false;
  const HWND focus = GetForegroundWindow();
  if (focus == nullptr) return false;
  DWORD process_id = 0;
  (void)GetWindowThreadProcessId(focus, &process_id);
  if (process_id == 0 || process_id == GetCurrentProcessId()) return false;
  const UniqueKernelHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (!process) return GetLastError() == ERROR_ACCESS_DENIED;
  return ProcessElevated(process.get());
}

bool AdminFocusWatch::Start(ThreadStarter start_thread) {
  return start_thread([state = state_] {
    while (!state->stop.load()) {
      state->elevated.store(FocusIsElevatedAboveUs(), std::memory_order_relaxed);
      std::this_thread::sleep_for(kAdminFocusPeriod);
    }
  });
}

}  // namespace vantrel
