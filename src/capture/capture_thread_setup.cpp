#include "capture/capture_thread_setup.hpp"

#include <windows.h>

namespace vantrel {

namespace {

// THREAD_POWER_THROTTLING_STATE and its constants, as the Windows SDK declares them
// (processthreadsapi.h); mingw-w64's headers lack them.
struct PowerThrottlingState {
  ULONG version;
  ULONG control_mask;
  ULONG state_mask;
};
constexpr ULONG kPowerThrottlingCurrentVersion = 1;
constexpr ULONG kPowerThrottlingExecutionSpeed = 0x1;
constexpr int kThreadPowerThrottlingClass = 3;  // ThreadPowerThrottling in THREAD_INFORMATION_CLASS

// Asks Windows never to run this thread on efficiency cores or at lowered clocks to save power
// (EcoQoS), which it may otherwise do to a thread of a window in the background: a stamp's time
// must not depend on where the focus is. SetThreadInformation is looked up, not linked, so the
// program still starts where it is missing; there, and where the class is refused (Windows
// before 10 1709, Wine), the thread runs as before.
void OptOutOfPowerThrottling() noexcept {
  using SetThreadInformationCall = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  if (kernel == nullptr) return;
  const auto set_information =
      reinterpret_cast<SetThreadInformationCall>(reinterpret_cast<void*>(GetProcAddress(kernel, "SetThreadInformation")));
  if (set_information == nullptr) return;
  PowerThrottlingState state{kPowerThrottlingCurrentVersion, kPowerThrottlingExecutionSpeed, 0};
  (void)set_information(GetCurrentThread(), kThreadPowerThrottlingClass, &state, sizeof state);
}

}  // namespace

void PrepareCaptureThread() noexcept {
  MSG message{};
  (void)PeekMessageW(&message, nullptr, WM_USER, WM_USER, PM_NOREMOVE);
  // Time-critical rather than highest: the hook must return within LowLevelHooksTimeout however
  // busy the machine is, and a report is stamped when read, so neither may wait for a CPU; a
  // foreground thread's priority boost can rise past "highest" but not past this. Both threads
  // run for microseconds per event and otherwise wait, so they take nothing from the others.
  (void)SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
  OptOutOfPowerThrottling();
}

}  // namespace vantrel
