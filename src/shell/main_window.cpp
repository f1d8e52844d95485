#include "shell/main_window.hpp"

#include <cstdint>
#include <cwchar>
#include <limits>
#include <string>

namespace vantrel {

namespace {
// Fewer dispatched messages than this before WM_QUIT means the window probably closed at once.
constexpr std::int32_t kEarlyExitMessageCount = 5;
}  // namespace

std::wstring MainWindowTitle(std::optional<std::chrono::seconds> recording) {
  if (!recording) return kMainWindowName;
  const long long total = recording->count();
  wchar_t time[32];
  if (total >= 3600) {
    (void)std::swprintf(time, 32, L"%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
  } else {
    (void)std::swprintf(time, 32, L"%lld:%02lld", total / 60, total % 60);
  }
  return std::wstring(kMainWindowName) + L" - recording " + time;
}

Expected<UniqueWindow, WindowsError> CreateMainWindow(HINSTANCE module, const DialogCall& show_dialog,
                                                      const MainWindowCommands* commands) {
  WNDCLASSW window_class{};
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = &MainWindowProc;
  window_class.hInstance = module;
  // The exe's icon (resource 1), for the caption and the taskbar; none in a test program.
  window_class.hIcon = LoadIconW(module, MAKEINTRESOURCEW(1));
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  window_class.lpszClassName = kMainWindowName;
  // A failed registration shows up as the window-creation failure below.
  (void)RegisterClassW(&window_class);

  UniqueWindow owned(CreateWindowExW(0, kMainWindowName, kMainWindowName, kMainWindowStyle, CW_USEDEFAULT,
                                     CW_USEDEFAULT, kMainWindowWidth, kMainWindowHeight, nullptr, nullptr, module,
                                     nullptr));
  if (!owned) return Unexpected{WindowsErrorFromLastError()};
  const HWND window = owned.get();
  if (commands != nullptr) {
    // Read by the window procedure; set before the window is shown, so before any menu is.
    (void)SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(commands));
    // A menu without the item still leaves a working window; --open-viewer does the same job.
    if (HMENU menu = GetSystemMenu(window, FALSE); menu != nullptr) {
      (void)AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
      (void)AppendMenuW(menu, MF_STRING, kOpenViewerCommand, kOpenViewerItem);
      (void)AppendMenuW(menu, MF_STRING, kRecordToFileCommand, kRecordToFileItem);
      (void)AppendMenuW(menu, MF_STRING, kStopRecordingCommand, kStopRecordingItem);
      if (commands->switch_raw_input) {
        const bool on = commands->raw_input_on && commands->raw_input_on();
        (void)AppendMenuW(menu, MF_STRING | (on ? MF_CHECKED : MF_UNCHECKED), kRawInputCommand, kRawInputItem);
      }
    }
    // Without the timer the title stays "vantrel"; the recording runs all the same.
    (void)SetTimer(window, kTitleTimer, 1000, nullptr);
  }

  (void)ShowWindow(window, SW_SHOW);
  (void)UpdateWindow(window);
  if (!IsWindowVisible(window)) {
    show_dialog({window, "Window was created but is not visible!", L"Window Visibility Error", DialogIcon::kError});
  }
  return owned;
}

Expected<void, WindowsError> RunMessageLoop(HWND window, decltype(&::GetMessageW) get_message,
                                            const DialogCall& show_dialog) {
  std::int32_t dispatched = 0;
  MSG message{};
  for (;;) {
    const BOOL result = get_message(&message, nullptr, 0, 0);
    if (result == 0) {
      if (dispatched < kEarlyExitMessageCount) {
        show_dialog({nullptr,
                     "Window closed after only " + std::to_string(dispatched) +
                         " messages. The window may have closed immediately.",
                     L"Early Exit Warning", DialogIcon::kWarning});
      }
      return {};
    }
    if (result == -1) {
      WindowsError error = WindowsErrorFromLastError();
      show_dialog({window, "GetMessageW failed: " + error.DebugForm(), L"Message Loop Error", DialogIcon::kError});
      return Unexpected{std::move(error)};
    }
    (void)TranslateMessage(&message);
    (void)DispatchMessageW(&message);
    // Only small counts matter; stopping at the maximum keeps a long run well defined.
    if (dispatched < std::numeric_limits<std::int32_t>::max()) ++dispatched;
  }
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  const auto* commands = reinterpret_cast<const MainWindowCommands*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (message == WM_SYSCOMMAND && commands != nullptr) {
    const UINT command = static_cast<UINT>(wparam & 0xFFF0);
    const std::function<void()>* chosen = command == kOpenViewerCommand      ? &commands->open_viewer
                                          : command == kRecordToFileCommand  ? &commands->record_to_file
                                          : command == kStopRecordingCommand ? &commands->stop_recording
                                                                             : nullptr;
    if (chosen != nullptr) {
      if (*chosen) (*chosen)();
      // The title follows at once, not at the next tick.
      if (command != kOpenViewerCommand && commands->recording_time) {
        (void)SetWindowTextW(window, MainWindowTitle(commands->recording_time()).c_str());
      }
      return 0;
    }
  }
  if (message == WM_TIMER && wparam == kTitleTimer) {
    if (commands != nullptr && commands->each_second) commands->each_second();
    if (commands != nullptr && commands->recording_time) {
      const std::wstring title = MainWindowTitle(commands->recording_time());
      wchar_t shown[64] = {};
      (void)GetWindowTextW(window, shown, 64);
      if (title != shown) (void)SetWindowTextW(window, title.c_str());
    }
    return 0;
  }
  if (message == WM_TIMER && wparam == kEndTimer) {
    // --seconds has run out: the same way out as the close button.
    (void)DestroyWindow(window);
    return 0;
  }
  if (message == WM_SYSCOMMAND && (wparam & 0xFFF0) == kRawInputCommand) {
    HMENU menu = GetSystemMenu(window, FALSE);
    if (commands == nullptr || !commands->switch_raw_input || menu == nullptr) return 0;
    // The check mark is the state: the item turns what it shows.
    const bool on = (GetMenuState(menu, kRawInputCommand, MF_BYCOMMAND) & MF_CHECKED) == 0;
    (void)CheckMenuItem(menu, kRawInputCommand, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    commands->switch_raw_input(on);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace vantrel
