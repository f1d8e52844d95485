#include "shell/application.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/windows_test_support.hpp"
#include "capture/event_emitter.hpp"
#include "capture/frame_pacer.hpp"
#include "capture/mouse_hook.hpp"
#include "common/detached_thread.hpp"
#include "shell/windows_calls.hpp"

namespace vantrel {
namespace {

using testing_support::DestroyMainWindows;
using testing_support::DialogRecorder;

std::atomic<int> device_creations{0};

HRESULT WINAPI UnsupportedDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                                 const DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**, ID3D11Device**, D3D_FEATURE_LEVEL*,
                                 ID3D11DeviceContext**) {
  ++device_creations;
  return DXGI_ERROR_UNSUPPORTED;
}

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

// The start-up sequence with its server on an ephemeral port, so tests never take the
// program's own.
Expected<void, WindowsError> RunWithTestServer() {
  ServerSettings settings;
  settings.listen_address = "127.0.0.1:0";
  return RunApplication(std::move(settings));
}

class ApplicationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device_creations = 0;
    MouseHookHandle = nullptr;
  }
  void TearDown() override { DestroyMainWindows(); }

  static DialogOwner MainWindow() {
    const auto windows = testing_support::MainWindowsOfThread();
    return windows.empty() ? nullptr : windows.front();
  }
  static std::string StartFailureText(const WindowsError& error) {
    return "vantrel failed to start:\n\n" + error.DisplayForm();
  }

  DialogRecorder dialogs_;
};

TEST_F(ApplicationTest, GraphicsFailureShowsItsDialogThenTheStartFailure) {
  WindowsCalls calls;
  calls.create_device_and_swap_chain = &UnsupportedDevice;
  const ScopedWindowsCallsForTesting failing(calls);

  const auto outcome = RunWithTestServer();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code(), DXGI_ERROR_UNSUPPORTED);
  EXPECT_EQ(device_creations, 1);
  const auto shown = dialogs_.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, L"Graphics Initialization Error");
  EXPECT_EQ(shown[0].text, "Direct3D initialization failed:\n\n" + outcome.error().DisplayForm() +
                               "\n\nThe application cannot continue.");
  EXPECT_EQ(shown[0].icon, DialogIcon::kError);
  ASSERT_NE(MainWindow(), nullptr);  // the window stays while the dialogs are up
  EXPECT_EQ(shown[0].owner, MainWindow());
  EXPECT_EQ(shown[1].title, L"vantrel error");
  EXPECT_EQ(shown[1].text, StartFailureText(outcome.error()));
  EXPECT_EQ(shown[1].icon, DialogIcon::kError);
  EXPECT_EQ(shown[1].owner, nullptr);
}

// A hook that cannot be installed ends start-up before any Direct3D object exists.
TEST_F(ApplicationTest, HookFailureShowsOnlyTheStartFailure) {
  struct Case {
    decltype(WindowsCalls::set_windows_hook) install;
    DWORD last_error;
  };
  for (const Case c : {Case{&RefusedHook, ERROR_ACCESS_DENIED}, Case{&InvalidHook, ERROR_HOOK_NEEDS_HMOD}}) {
    SCOPED_TRACE(c.last_error);
    DialogRecorder dialogs;
    WindowsCalls calls;
    calls.set_windows_hook = c.install;
    calls.create_device_and_swap_chain = &UnsupportedDevice;
    const ScopedWindowsCallsForTesting failing(calls);

    const auto outcome = RunWithTestServer();
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code(), HRESULT_FROM_WIN32(c.last_error));
    EXPECT_EQ(device_creations, 0);
    EXPECT_EQ(MouseHookHandle, nullptr);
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
  const ScopedWindowsCallsForTesting failing(calls);

  const auto outcome = RunWithTestServer();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().code(), HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));
  const auto shown = dialogs_.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].title, L"Message Loop Error");
  EXPECT_EQ(shown[0].text, "GetMessageW failed: " + outcome.error().DebugForm());
  EXPECT_EQ(shown[0].owner, MainWindow());
  EXPECT_NE(shown[0].owner, nullptr);
  EXPECT_EQ(shown[1].title, L"vantrel error");
  EXPECT_EQ(shown[1].text, StartFailureText(outcome.error()));
  EXPECT_EQ(shown[1].owner, nullptr);
  // The hook was installed before the loop; destroying the window removes it.
  EXPECT_NE(MouseHookHandle, nullptr);
}

// Closing the window ends the run with success; by the time the run returns, the render thread
// has left its loop and the Direct3D objects are released, so the process never ends under
// the driver's work in progress.
TEST_F(ApplicationTest, ClosedWindowEndsTheRunAfterTheRenderThread) {
  const DWORD main_thread = GetCurrentThreadId();
  const auto frames_before = LastFrameNanos.load();
  std::thread closer([&] {
    // Closes the window once it exists and has presented frames.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      const auto windows = testing_support::MainWindowsOfThread(main_thread);
      if (!windows.empty() && LastFrameNanos.load() != frames_before) {
        PostMessageW(windows.front(), WM_CLOSE, 0, 0);
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  const auto outcome = RunWithTestServer();
  const auto frames_at_return = LastFrameNanos.load();
  closer.join();
  ASSERT_TRUE(outcome);
  EXPECT_NE(frames_at_return, frames_before);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(LastFrameNanos.load(), frames_at_return);
  EXPECT_FALSE(RenderState.Take());  // released by the run once the render thread had left
}

// A server or render thread that cannot be started stops the process at once, without a dialog.
TEST_F(ApplicationTest, ThreadThatCannotStartStopsTheProcessWithoutADialog) {
  EXPECT_EXIT(
      {
        SetDialogObserverForTesting([](const ShownDialog&) { ExitProcess(99); });  // a dialog ends it otherwise
        FailThreadStartsForTesting(true);
        (void)RunWithTestServer();
      },
      ::testing::ExitedWithCode(kThreadStartFailureStatus), "");
}

}  // namespace
}  // namespace vantrel
