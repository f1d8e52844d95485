#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "common/expected.hpp"
#include "common/windows_handles.hpp"
#include "common/windows_error.hpp"
#include "shell/error_dialog.hpp"

namespace vantrel {

// Class name and title of the one main window.
inline constexpr wchar_t kMainWindowName[] = L"vantrel";

// Outer size asked for, caption and borders included; the system may clamp it to its
// minimum tracking size.
inline constexpr int kMainWindowWidth = 100;
inline constexpr int kMainWindowHeight = 100;

// No maximize button and no sizing border.
inline constexpr DWORD kMainWindowStyle = WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// The system menu's "Open viewer" item. Below the system's own commands (0xF000 up), with the low
// four bits clear, which Windows keeps for itself in WM_SYSCOMMAND.
inline constexpr UINT kOpenViewerCommand = 0x0010;
inline constexpr wchar_t kOpenViewerItem[] = L"Open viewer";
// The checked item that switches Raw Input on and off while the program runs.
inline constexpr UINT kRawInputCommand = 0x0040;
inline constexpr wchar_t kRawInputItem[] = L"Raw input (per device)";

// "Record to file…" and "Stop recording", beside it.
inline constexpr UINT kRecordToFileCommand = 0x0020;
inline constexpr wchar_t kRecordToFileItem[] = L"Record to file\u2026";
inline constexpr UINT kStopRecordingCommand = 0x0030;
inline constexpr wchar_t kStopRecordingItem[] = L"Stop recording";

// The window's timers: the title's, once a second, and the end of a run given --seconds.
inline constexpr UINT_PTR kTitleTimer = 1;
inline constexpr UINT_PTR kEndTimer = 2;

// The window's title: "vantrel", or while a recording runs "vantrel - recording M:SS" (H:MM:SS
// from an hour on).
[[nodiscard]] std::wstring MainWindowTitle(std::optional<std::chrono::seconds> recording);

// What the window's own menu items do, and what its title says.
struct MainWindowCommands {
  std::function<void()> open_viewer;
  std::function<void()> record_to_file{};
  std::function<void()> stop_recording{};
  // How long the recording under way has run; empty when none is. Asked once a second.
  std::function<std::optional<std::chrono::seconds>()> recording_time{};
  // Called with the item's new state, checked or not; the item is checked at first when
  // `raw_input_on` says so.
  std::function<void(bool on)> switch_raw_input{};
  std::function<bool()> raw_input_on{};
  // Called once a second on the window's thread, with the title's timer.
  std::function<void()> each_second{};
};

// Registers the window class, creates, shows and updates the window. A window that is not
// visible afterwards is reported through `show_dialog`, and start-up goes on. With `commands`,
// which must outlive the window, the system menu gets "Open viewer", "Record to file…", "Stop
// recording" and, when it can switch Raw Input, "Raw input (per device)", and the title follows the
// recording.
[[nodiscard]] Expected<UniqueWindow, WindowsError> CreateMainWindow(HINSTANCE module, const DialogCall& show_dialog,
                                                                  const MainWindowCommands* commands = nullptr);

// Dispatches every message of the calling thread until WM_QUIT. A loop that ends after fewer
// than five dispatched messages warns that the window may have closed at once. `window` only
// owns the failure dialog. `get_message` is GetMessageW, or a test's stand-in.
[[nodiscard]] Expected<void, WindowsError> RunMessageLoop(HWND window, decltype(&::GetMessageW) get_message,
                                                        const DialogCall& show_dialog);

// Destroying the window asks the thread to quit.

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace vantrel
