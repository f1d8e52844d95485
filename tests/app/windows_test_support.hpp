#pragma once

#include <windows.h>

#include <cwchar>
#include <mutex>
#include <vector>

#include "capture/event_channel.hpp"
#include "capture/event_clock.hpp"
#include "capture/event_emitter.hpp"
#include "shell/error_dialog.hpp"
#include "shell/main_window.hpp"

namespace vantrel::testing_support {

// Takes every dialog instead of showing it, in the order shown, while it lives.
class DialogRecorder {
 public:
  DialogRecorder() {
    SetDialogObserverForTesting([this](const ShownDialog& dialog) {
      std::lock_guard lock(mutex_);
      shown_.push_back(dialog);
    });
  }
  ~DialogRecorder() { SetDialogObserverForTesting(nullptr); }
  DialogRecorder(const DialogRecorder&) = delete;
  DialogRecorder& operator=(const DialogRecorder&) = delete;

  std::vector<ShownDialog> Shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<ShownDialog> shown_;
};

// Points the process-wide EventSink at a fresh channel and restarts the clock; the returned
// receiver sees every record emitted from then on.
inline EventReceiver FreshEventPath() {
  auto ends = MakeEventChannel();
  EventSink.Store(std::move(ends.sender));
  StartInstant.Store(MonotonicClock::now());
  return std::move(ends.receiver);
}

// Removes every message left for this thread (a WM_QUIT from a destroyed window among them).
inline void DrainThreadMessages() {
  MSG message{};
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
  }
}

// A thread's main windows. Not FindWindowW: other test processes running beside this one
// show their main windows on the same desktop.
inline std::vector<HWND> MainWindowsOfThread(DWORD thread = GetCurrentThreadId()) {
  std::vector<HWND> found;
  EnumThreadWindows(
      thread,
      [](HWND window, LPARAM context) -> BOOL {
        wchar_t name[16] = {};
        if (GetClassNameW(window, name, 16) > 0 && std::wcscmp(name, kMainWindowName) == 0) {
          reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Destroys this thread's main windows that a test left behind, so that their render threads end.
inline void DestroyMainWindows() {
  for (HWND window : MainWindowsOfThread()) DestroyWindow(window);
  DrainThreadMessages();
}

}  // namespace vantrel::testing_support
