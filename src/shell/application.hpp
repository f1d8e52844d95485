#pragma once

#include "common/expected.hpp"
#include "server/server_settings.hpp"
#include "shell/windows_error.hpp"

namespace vantrel {

// The program's main body on the main thread: brings up the event path, the server thread,
// the main window, the mouse hook, Direct3D and the render thread, in that order, then runs
// the message loop until the window is gone. Every error it returns has already been shown in
// the "vantrel error" dialog; a thread that cannot be started ends the process at once.
[[nodiscard]] Expected<void, WindowsError> RunApplication(ServerSettings settings);

// Exit status when a thread cannot be started; the process stops without a dialog.
inline constexpr unsigned kThreadStartFailureStatus = 2;

}  // namespace vantrel
