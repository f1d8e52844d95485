#include "shell/application.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>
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
  while (watched_capture.load()->events.frames.LastStampNanos() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return -1;
}

// Stands for a main thread that is busy and never asks for messages (as it is while it makes
// the Direct3D objects or shows a dialog): makes a mouse event, waits for its record without
// pumping, then ends the run.
BOOL WINAPI BusyGetMessage(LPMSG, HWND, UINT, UINT) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = MOUSEEVENTF_WHEEL;
  input.mi.mouseData = WHEEL_DELTA;
  (void)SendInput(1, &input, sizeof(INPUT));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (watched_capture.load()->events.mouse.LastStampNanos() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return -1;
}

// The start-up sequence with its server on an ephemeral port, so tests never take the
// program's own.
Expected<void, WindowsError> RunWithTestServer(Capture& capture, const WindowsCalls& calls = {},
                                               bool open_viewer = false) {
  ProgramOptions options;
  options.server.listen_address = "127.0.0.1:0";
  options.open_viewer = open_viewer;
  return RunApplication(std::move(options), capture, calls);
}

// Success with nothing handed back, the last error left at 0, whose text is "The operation
// completed successfully".
HRESULT WINAPI EmptyHandedDevice(IDXGIAdapter*, D3D_DRIVER_TYPE, HMODULE, UINT, const D3D_FEATURE_LEVEL*, UINT, UINT,
                                 const DXGI_SWAP_CHAIN_DESC*, IDXGISwapChain**, ID3D11Device**, D3D_FEATURE_LEVEL*,
                                 ID3D11DeviceContext**) {
  ++device_creations;
  SetLastError(ERROR_SUCCESS);
  return S_OK;
}

// ShellExecuteExW's stand-in: keeps every address it is handed (and whether it was asked to finish
// before returning and to show no dialog) and answers with `opener_result`: a result above 32
// succeeds, one up to 32 fails as the shell does, with the matching last error.
std::mutex opened_mutex;
std::vector<std::wstring> opened;
std::atomic<INT_PTR> opener_result{42};
BOOL WINAPI RecordingOpener(SHELLEXECUTEINFOW* request) {
  std::lock_guard lock(opened_mutex);
  const bool quiet = request->fMask == (SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI);
  opened.push_back(std::wstring(request->lpVerb) + L" " + request->lpFile +
                   (request->lpParameters != nullptr ? L" +parameters" : L"") + (quiet ? L"" : L" +mask"));
  request->hInstApp = reinterpret_cast<HINSTANCE>(opener_result.load());
  if (opener_result.load() > 32) return TRUE;
  SetLastError(ERROR_NO_ASSOCIATION);
  return FALSE;
}
std::vector<std::wstring> Opened() {
  std::lock_guard lock(opened_mutex);
  return opened;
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

  Capture capture_;
};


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
    calls.show_dialog = dialogs.Call();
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

// A graphics failure and a failed message loop each show their own dialog over the main window,
// then the start failure with no owner; on the way out the window goes, and the hook with it.
TEST_F(ApplicationTest, FailureAfterTheWindowShowsItsDialogOverItThenTheStartFailure) {
  struct Case {
    const char* name;
    void (*fail)(WindowsCalls&);
    HRESULT code;
    int failed_device_creations;
    const wchar_t* title;
    std::string (*text)(const WindowsError&);
  };
  const Case cases[] = {
      {"graphics", [](WindowsCalls& calls) { calls.create_device_and_swap_chain = &UnsupportedDevice; },
       DXGI_ERROR_UNSUPPORTED, 1, L"Graphics Initialization Error",
       [](const WindowsError& error) {
         return "Direct3D initialization failed:\n\n" + error.DisplayForm() + "\n\nThe application cannot continue.";
       }},
      {"graphics, success with nothing", [](WindowsCalls& calls) { calls.create_device_and_swap_chain = &EmptyHandedDevice; },
       E_UNEXPECTED, 1, L"Graphics Initialization Error",
       [](const WindowsError&) {
         return "Direct3D initialization failed:\n\n" + std::string(kNoDeviceText) +
                " (0x8000FFFF)\n\nThe application cannot continue.";
       }},
      {"message loop", [](WindowsCalls& calls) { calls.get_message = &FailingGetMessage; },
       HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE), 0, L"Message Loop Error",
       [](const WindowsError& error) { return "GetMessageW failed: " + error.DebugForm(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    device_creations = 0;
    // Whether each dialog's owner was a live main window while the dialog was up.
    std::vector<bool> owner_was_main_window;
    DialogRecorder recorder([&](const ErrorDialog& dialog) { owner_was_main_window.push_back(IsMainWindow(dialog.owner)); });
    Capture capture;
    WindowsCalls calls;
    calls.show_dialog = recorder.Call();
    c.fail(calls);

    const auto outcome = RunWithTestServer(capture, calls);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().code(), c.code);
    EXPECT_EQ(device_creations, c.failed_device_creations);  // no second try
    const auto shown = recorder.Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, c.title);
    EXPECT_EQ(shown[0].text, c.text(outcome.error()));
    EXPECT_EQ(shown[0].icon, DialogIcon::kError);
    EXPECT_TRUE(owner_was_main_window[0]);  // the window stays while the dialogs are up
    EXPECT_EQ(shown[1].title, L"vantrel error");
    EXPECT_EQ(shown[1].text, StartFailureText(outcome.error()));
    EXPECT_EQ(shown[1].icon, DialogIcon::kError);
    EXPECT_EQ(shown[1].owner, nullptr);
    EXPECT_TRUE(testing_support::MainWindowsOfThread().empty());
    EXPECT_FALSE(capture.mouse_hook);
    DestroyMainWindows();
  }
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
    calls.show_dialog = dialogs.Call();
    if (loop_fails) calls.get_message = &FailingGetMessageAfterFrames;
    const DWORD main_thread = GetCurrentThreadId();
    std::thread closer([&] {
      if (loop_fails) return;
      // Closes the window once it exists and has presented frames.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (std::chrono::steady_clock::now() < deadline) {
        const auto windows = testing_support::MainWindowsOfThread(main_thread);
        if (!windows.empty() && capture.events.frames.LastStampNanos() != 0) {
          PostMessageW(windows.front(), WM_CLOSE, 0, 0);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const auto outcome = RunWithTestServer(capture, calls);
    const auto frames_at_return = capture.events.frames.LastStampNanos();
    closer.join();
    EXPECT_EQ(outcome.has_value(), !loop_fails);
    EXPECT_NE(frames_at_return, 0u);
    EXPECT_TRUE(testing_support::MainWindowsOfThread().empty());
    EXPECT_FALSE(capture.mouse_hook);
    EXPECT_FALSE(capture.render_state.Take());  // released by the run once the render thread had left
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(capture.events.frames.LastStampNanos(), frames_at_return);
    watched_capture = nullptr;
    DestroyMainWindows();
  }
}

// The hook runs on a thread of its own: a mouse event is recorded while the main thread is busy.
TEST_F(ApplicationTest, TheHookRecordsWhileTheMainThreadIsBusy) {
  DialogRecorder dialogs;
  Capture capture;
  watched_capture = &capture;
  WindowsCalls calls;
  calls.show_dialog = dialogs.Call();
  calls.get_message = &BusyGetMessage;
  (void)RunWithTestServer(capture, calls);
  EXPECT_NE(capture.events.mouse.LastStampNanos(), 0u);
  EXPECT_FALSE(capture.mouse_hook);
  watched_capture = nullptr;
}

// "Open viewer" in the system menu and --open-viewer each hand the served page's address, on the
// port the server listens on, to the browser; when the browser cannot be opened, a dialog over the
// main window gives the address to type.
TEST_F(ApplicationTest, OpenViewerHandsTheServedAddressToTheBrowserOrShowsIt) {
  for (const INT_PTR result : {INT_PTR{42}, INT_PTR{SE_ERR_NOASSOC}}) {
    SCOPED_TRACE(result);
    {
      std::lock_guard lock(opened_mutex);
      opened.clear();
    }
    opener_result = result;
    // Whether each dialog's owner was a live main window while the dialog was up.
    std::mutex owners_mutex;
    std::vector<bool> owner_was_main_window;
    DialogRecorder dialogs([&](const ErrorDialog& dialog) {
      std::lock_guard lock(owners_mutex);
      if (dialog.title == L"Open Viewer Error") owner_was_main_window.push_back(IsMainWindow(dialog.owner));
    });
    Capture capture;
    WindowsCalls calls;
    calls.show_dialog = dialogs.Call();
    calls.open_address = &RecordingOpener;
    const DWORD main_thread = GetCurrentThreadId();
    std::thread user([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      auto waiting = [&] { return std::chrono::steady_clock::now() < deadline; };
      // --open-viewer first, then the menu item, each seen through to its dialog when it fails.
      std::vector<HWND> windows;
      while (waiting() && (windows.empty() || Opened().empty() || dialogs.Shown().size() < (result == 42 ? 0u : 1u))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        windows = testing_support::MainWindowsOfThread(main_thread);
      }
      if (windows.empty()) return;
      PostMessageW(windows.front(), WM_SYSCOMMAND, kOpenViewerCommand, 0);
      while (waiting() && (Opened().size() < 2 || dialogs.Shown().size() < (result == 42 ? 0u : 2u))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      PostMessageW(windows.front(), WM_CLOSE, 0, 0);
    });
    const auto outcome = RunWithTestServer(capture, calls, true);
    user.join();
    EXPECT_TRUE(outcome);
    const auto addresses = Opened();
    ASSERT_EQ(addresses.size(), 2u);
    EXPECT_EQ(addresses[0], addresses[1]);
    const std::wstring prefix = L"open http://127.0.0.1:";
    ASSERT_EQ(addresses[0].rfind(prefix, 0), 0u) << std::string(addresses[0].begin(), addresses[0].end());
    const std::wstring port = addresses[0].substr(prefix.size(), addresses[0].size() - prefix.size() - 1);
    EXPECT_EQ(addresses[0].back(), L'/');
    EXPECT_TRUE(!port.empty() && port != L"0" && port.find_first_not_of(L"0123456789") == std::wstring::npos);
    auto shown = dialogs.Shown();
    // Closing the window so soon may add the early-exit warning.
    std::erase_if(shown, [](const ErrorDialog& d) { return d.title == L"Early Exit Warning"; });
    if (result == 42) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 2u);
      const std::string address(addresses[0].begin() + 5, addresses[0].end());
      const std::string reason =
          "ShellExecuteExW failed: " + WindowsError(HRESULT_FROM_WIN32(ERROR_NO_ASSOCIATION)).DisplayForm();
      for (const ErrorDialog& dialog : shown) {
        EXPECT_EQ(dialog.title, L"Open Viewer Error");
        EXPECT_EQ(dialog.text, "The viewer could not be opened in the default browser (" + reason +
                                   ").\n\nOpen this address in a web browser:\n\n" + address);
      }
      std::lock_guard lock(owners_mutex);
      EXPECT_EQ(owner_was_main_window, (std::vector<bool>{true, true}));
    }
    DestroyMainWindows();
  }
}

// A server or render thread that cannot be started stops the process at once, without a dialog.
TEST_F(ApplicationTest, ThreadThatCannotStartStopsTheProcessWithoutADialog) {
  EXPECT_EXIT(
      {
        WindowsCalls calls;
        calls.show_dialog = [](const ErrorDialog&) { ExitProcess(99); };  // a dialog ends it otherwise
        calls.start_thread = &testing_support::RefuseThread;
        (void)RunWithTestServer(capture_, calls);
      },
      ::testing::ExitedWithCode(kThreadStartFailureStatus), "");
}

}  // namespace
}  // namespace vantrel
