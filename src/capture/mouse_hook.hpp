#pragma once

#include <windows.h>

#include "capture/capture.hpp"
#include "common/expected.hpp"
#include "common/windows_error.hpp"

namespace vantrel {

// The call that installs a hook: SetWindowsHookExW, or a test's stand-in.
using SetHookCall = decltype(&::SetWindowsHookExW);

// Installs MouseHookProc for every thread of the desktop, its handle kept in
// capture.mouse_hook. Windows calls the procedure with no context, so it reaches `capture`
// through one pointer, set here. A null result, or INVALID_HANDLE_VALUE, is a failure: the
// last error.
[[nodiscard]] Expected<void, WindowsError> InstallMouseHook(Capture& capture, HINSTANCE module,
                                                          SetHookCall set_hook = &::SetWindowsHookExW);

// Removes the installed hook, if any, and clears its handle; the procedure then has nothing to
// reach. The input thread does this as it leaves.
void RemoveMouseHook() noexcept;

// The WH_MOUSE_LL procedure: records every mouse event as one MouseRecord and passes it on
// unchanged. Windows calls it on the installing thread while that thread retrieves messages. It
// never waits (its emit takes no lock) and lets no exception out (Capture::hook_failures).
LRESULT CALLBACK MouseHookProc(int code, WPARAM wparam, LPARAM lparam) noexcept;

}  // namespace vantrel
