#pragma once

#include <windows.h>

#include "capture/input_thread.hpp"
#include "capture/mouse_hook.hpp"
#include "capture/render_objects.hpp"
#include "common/detached_thread.hpp"
#include "shell/error_dialog.hpp"
#include "shell/recording_path.hpp"
#include "shell/viewer_opener.hpp"

namespace vantrel {

// The system calls whose failures the start-up sequence and the message loop handle, the
// dialogs they end in, and the call that hands the viewer's address to the browser. The program
// uses the real ones; a test hands in a set with one that fails, and a recorder for the dialogs.
struct WindowsCalls {
  decltype(&::GetMessageW) get_message = &::GetMessageW;
  SetHookCall set_windows_hook = &::SetWindowsHookExW;
  CursorCall get_cursor_pos = &::GetCursorPos;
  CreateDeviceCall create_device_and_swap_chain = &::D3D11CreateDeviceAndSwapChain;
  ThreadStarter start_thread = &StartDetachedThread;
  DialogCall show_dialog = &ShowErrorDialog;
  OpenAddressCall open_address = &::ShellExecuteExW;
  ChooseRecordingPathCall choose_recording_path = &AskRecordingPath;
};

}  // namespace vantrel
