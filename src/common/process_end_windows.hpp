#pragma once

#include <windows.h>

namespace vantrel {

// Ends this process at once with `status`, threads and all, without running DLL detach
// notifications or the C runtime's exit handlers: whatever is still running ends with the
// process rather than under its destructors.
//
// Not ExitProcess: under Wine, ExitProcess first tells the wineserver the process has gone
// (closing its connection) and only then runs the C library's exit handlers, the graphics
// driver's thread joins and destructors among them. The wineserver kills a process it has been
// told is gone and that still runs half a second later, so on a busy machine the process ended
// by SIGKILL and its exit status was lost. TerminateProcess on the process itself goes straight
// to the system's exit. Everything that must reach a file is written before this is called.
[[noreturn]] inline void EndProcessNow(UINT status) noexcept {
  (void)TerminateProcess(GetCurrentProcess(), status);
  ExitProcess(status);  // only were the termination refused
}

}  // namespace vantrel
