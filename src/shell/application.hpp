#pragma once

#include "capture/capture.hpp"
#include "common/expected.hpp"
#include "shell/command_line.hpp"
#include "shell/windows_calls.hpp"
#include "common/windows_error.hpp"

namespace vantrel {

// The program's main body on the main thread: brings up the event path in `capture`, the
// server thread, the main window, the input thread with the mouse hook, Direct3D and the
// render thread, in that order, then runs the message loop until the window is gone. The
// window's "Open viewer" and `--open-viewer` open the served page from a thread of their own
// once the server listens. Every way out ends the same way: the server is stopped, the input
// thread asked to remove the hook and leave, the window destroyed, the render thread given time
// to leave its loop and, once it has, the Direct3D objects released. `capture` must
// outlive the process's threads: a render thread that does not leave in time goes on using it.
// Every error it returns has already been shown in the "vantrel error" dialog; a thread that
// cannot be started ends the process at once.
[[nodiscard]] Expected<void, WindowsError> RunApplication(ProgramOptions options, Capture& capture,
                                                        const WindowsCalls& calls = {});

// Exit status when a thread cannot be started; the process stops without a dialog.
inline constexpr unsigned kThreadStartFailureStatus = 2;

}  // namespace vantrel
