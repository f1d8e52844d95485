#include "shell/application.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/windows_test_support.hpp"
#include "capture/capture.hpp"
#include "common/dialog_recorder.hpp"
#include "common/refusing_thread_starter.hpp"

namespace vantrel {
namespace {

using testing_support::DestroyMainWindows;
using testing_support::DialogRecorder;
using testing_support::device_creations;
using testing_support::UnsupportedDevice;

HHOOK WINAPI RefusedHook(int, HOOKPROC, HINSTANCE, DWORD) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

HHOOK WINAPI InvalidHook(int, HOOKPROC, HINSTANCE, DWORD) {
  SetLastError(ERROR_HOOK_NEEDS_HMOD);
  return reinterpret_cast<HHOOK>(INVALID_HANDLE_VALUE);
}

BOOL WINAPI FailingGetMessage(LPMSG, HWND, UINT, UINT) {
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return -1;
}

// The capture path whose frames FailingGetMessageAfterFrames waits for.
std::atomic<Capture*> watched_capture{nullptr};

// Fails only once the render thread is presenting frames, so that the failure route has a
// render thread in the middle of its work to end.
BOOL WINAPI FailingGetMessageAfterFrames(LPMSG, HWND, UINT, UINT) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (watched_capture.load()->events.last_frame_nanos.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return -1;
}

// The start-up sequence with its server on an ephemeral port, so tests never take the
// program's own.
Expected<void, WindowsError> RunWithTestServer(Capture& capture, const WindowsCalls& calls = {}) {
  ServerSettings settings;
  settings.listen_address = "127.0.0.1:0";
  return RunApplication(std::move(settings), capture, calls);
}

bool IsMainWindow(DialogOwner owner) {
  if (owner == nullptr || !IsWindow(static_cast<HWND>(owner))) return false;
  wchar_t name[16] = {};
  return GetClassNameW(static_cast<HWND>(owner), name, 16) > 0 && std::wcscmp(name, kMainWindowName) == 0;
}

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override { device_creations = 0; }
  void TearDown() override { DestroyMainWindows(); }

  static std::string StartFailureText(const WindowsError& error) {
    return "vantrel failed to start:\n\n" + error.DisplayForm();
  }

  // Whether each dialog's owner was a live main window while the dialog was up.
  std::vector<bool> owner_was_main_window_;
  DialogRecorder dialogs_{[this](const ShownDialog& dialog) {
    owner_was_main_window_.push_back(IsMainWindow(dialog.owner));
  }};
  Capture capture_;
};

TEST_F(ApplicationTest, GraphicsFailureShowsItsDialogThenTheStartFailure) {
  WindowsCalls calls;
  calls.create_device_and_swap_chain = &UnsupportedDevice;

  const auto outcome = RunWithTestServer(capture_, calls);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code(), DXGI_ERROR_UNSUPPORTED);
  EXPECT_EQ(device_creations, 1);
  const auto shown = dialogs_.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, L"Graphics Initialization Error");
  EXPECT_EQ(shown[0].text, "Direct3D initialization failed:\n\n" + outcome.error().DisplayForm() +
                               "\n\nThe application cannot continue.");
  EXPECT_EQ(shown[0].icon, DialogIcon::kError);
  EXPECT_TRUE(owner_was_main_window_[0]);  // the window stays while the dialogs are up
  EXPECT_EQ(shown[1].title, L"vantrel error");
  EXPECT_EQ(shown[1].text, StartFailureText(outcome.error()));
  EXPECT_EQ(shown[1].icon, DialogIcon::kError);
  EXPECT_EQ(shown[1].owner, nullptr);
  // On the way out the window went, and the hook with it.
  EXPECT_TRUE(testing_support::MainWindowsOfThread().empty());
  EXPECT_FALSE(capture_.mouse_hook);
}

// A hook that cannot be installed ends start-up before any Direct3D object exists.
TEST_F(ApplicationTest, HookFailureShowsOnlyTheStartFailure) {
  struct Case {
    SetHookCall install;
    DWORD last_error;
  };
  for (const Case c : {Case{&RefusedHook, ERROR_ACCESS_DENIED}, Case{&InvalidHook, ERROR_HOOK_NEEDS_HMOD}}) {
    SCOPED_TRACE(c.last_error);
    DialogRecorder dialogs;
    Capture capture;
    WindowsCalls calls;
    calls.set_windows_hook = c.install;
    calls.create_device_and_swap_chain = &UnsupportedDevice;

    const auto outcome = RunWithTestServer(capture, calls);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code(), HRESULT_FROM_WIN32(c.last_error));
    EXPECT_EQ(device_creations, 0);
    EXPECT_FALSE(capture.mouse_hook);
    const auto shown = dialogs.Shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, L"vantrel error");
    EXPECT_EQ(shown[0].text, StartFailureText(outcome.error()));
    EXPECT_EQ(shown[0].owner, nullptr);
    DestroyMainWindows();
  }
}

TEST_F(ApplicationTest, MessageLoopFailureShowsTheLoopErrorThenTheStartFailure) {
  WindowsCalls calls;
  calls.get_message = &FailingGetMessage;

  const auto outcome = RunWithTestServer(capture_, calls);
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code(), HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));
  const auto shown = dialogs_.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, L"Message Loop Error");
  EXPECT_EQ(shown[0].text, "GetMessageW failed: " + outcome.error().DebugForm());
  EXPECT_TRUE(owner_was_main_window_[0]);
  EXPECT_EQ(shown[1].title, L"vantrel error");
  EXPECT_EQ(shown[1].text, StartFailureText(outcome.error()));
  EXPECT_EQ(shown[1].owner, nullptr);
}

// Both ways the message loop ends, the user closing the window and GetMessageW failing, end
// the run the same way: by the time the run returns, the window and the hook are gone, the
// render thread has left its loop and the Direct3D objects are released, so the process never
// ends under the driver's work in progress.
TEST_F(ApplicationTest, EveryWayOutEndsTheRenderThreadBeforeTheRunReturns) {
  for (const bool loop_fails : {false, true}) {
    SCOPED_TRACE(loop_fails ? "GetMessageW fails" : "window closed");
    DialogRecorder dialogs;
    Capture capture;
    watched_capture = &capture;
    WindowsCalls calls;
    if (loop_fails) calls.get_message = &FailingGetMessageAfterFrames;
    const DWORD main_thread = GetCurrentThreadId();
    std::thread closer([&] {
      if (loop_fails) return;
      // Closes the window once it exists and has presented frames.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < deadline) {
        const auto windows = testing_support::MainWindowsOfThread(main_thread);
        if (!windows.empty() && capture.events.last_frame_nanos.load() != 0) {
          PostMessageW(windows.front(), WM_CLOSE, 0, 0);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const auto outcome = RunWithTestServer(capture, calls);
    const auto frames_at_return = capture.events.last_frame_nanos.load();
    closer.join();
    EXPECT_EQ(outcome.has_value(), !loop_fails);
    EXPECT_NE(frames_at_return, 0u);
    EXPECT_TRUE(testing_support::MainWindowsOfThread().empty());
    EXPECT_FALSE(capture.mouse_hook);
    EXPECT_FALSE(capture.render_state.Take());  // released by the run once the render thread had left
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(capture.events.last_frame_nanos.load(), frames_at_return);
    watched_capture = nullptr;
    DestroyMainWindows();
  }
}

// A server or render thread that cannot be started stops the process at once, without a dialog.
TEST_F(ApplicationTest, ThreadThatCannotStartStopsTheProcessWithoutADialog) {
  EXPECT_EXIT(
      {
        SetDialogObserverForTesting([](const ShownDialog&) { ExitProcess(99); });  // a dialog ends it otherwise
        WindowsCalls calls;
        calls.start_thread = &testing_support::RefuseThread;
        (void)RunWithTestServer(capture_, calls);
      },
      ::testing::ExitedWithCode(kThreadStartFailureStatus), "");
}

}  // namespace
}  // namespace vantrel
