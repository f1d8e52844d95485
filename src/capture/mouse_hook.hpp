#pragma once

#include <windows.h>

namespace vantrel {

// The installed low-level mouse hook; null until start-up installs it. Written once on the
// main thread and never cleared, not even after the window's destruction has removed it.
extern HHOOK MouseHookHandle;

// The WH_MOUSE_LL procedure: records every mouse event as one MouseRecord and passes it on
// unchanged. Windows calls it on the installing thread while that thread retrieves messages.
LRESULT CALLBACK MouseHookProc(int code, WPARAM wparam, LPARAM lparam);

}  // namespace vantrel
