#include "shell/main_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <chrono>
#include <string>
#include <vector>

#include "app/windows_test_support.hpp"
#include "capture/capture.hpp"
#include "capture/mouse_hook.hpp"
#include "common/dialog_recorder.hpp"

namespace vantrel {
namespace {

using testing_support::DestroyMainWindows;
using testing_support::DialogRecorder;
using testing_support::DrainThreadMessages;

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { DrainThreadMessages(); }
  void TearDown() override { DestroyMainWindows(); }
};

// With its commands the window's system menu offers "Open viewer", "Record to file…" and "Stop
// recording", and choosing one runs its command (the title then follows the recording at once);
// without them (a test's window) there are no such items.
TEST_F(MainWindowTest, SystemMenuOffersItsItemsWhenGivenTheCommands) {
  struct Item {
    UINT command;
    const wchar_t* text;
  };
  const Item items[] = {{kOpenViewerCommand, L"Open viewer"},
                        {kRecordToFileCommand, L"Record to file\u2026"},
                        {kStopRecordingCommand, L"Stop recording"}};
  for (const bool with_commands : {true, false}) {
    SCOPED_TRACE(with_commands);
    DialogRecorder dialogs;
    std::vector<UINT> chosen;
    std::optional<std::chrono::seconds> recording;
    const MainWindowCommands commands{[&] { chosen.push_back(kOpenViewerCommand); },
                                      [&] {
                                        chosen.push_back(kRecordToFileCommand);
                                        recording = std::chrono::seconds(0);
                                      },
                                      [&] {
                                        chosen.push_back(kStopRecordingCommand);
                                        recording.reset();
                                      },
                                      [&] { return recording; }};
    auto window = CreateMainWindow(GetModuleHandleW(nullptr), dialogs.Call(), with_commands ? &commands : nullptr);
    ASSERT_TRUE(window) << window.error().DebugForm();
    for (const Item& item : items) {
      wchar_t text[64] = {};
      const int length = GetMenuStringW(GetSystemMenu(window->get(), FALSE), item.command, text, 64, MF_BYCOMMAND);
      EXPECT_EQ(std::wstring(text, static_cast<std::size_t>(std::max(length, 0))), with_commands ? item.text : L"");
    }
    // The low four bits of the code are the system's own.
    (void)SendMessageW(window->get(), WM_SYSCOMMAND, kRecordToFileCommand | 0x3, 0);
    wchar_t title[64] = {};
    (void)GetWindowTextW(window->get(), title, 64);
    EXPECT_STREQ(title, with_commands ? L"vantrel - recording 0:00" : L"vantrel");
    (void)SendMessageW(window->get(), WM_SYSCOMMAND, kStopRecordingCommand, 0);
    (void)GetWindowTextW(window->get(), title, 64);
    EXPECT_STREQ(title, L"vantrel");
    (void)SendMessageW(window->get(), WM_SYSCOMMAND, kOpenViewerCommand, 0);
    const std::vector<UINT> all_three{kRecordToFileCommand, kStopRecordingCommand, kOpenViewerCommand};
    EXPECT_EQ(chosen, with_commands ? all_three : std::vector<UINT>());
    window->reset();
    DrainThreadMessages();
  }
}

TEST(MainWindowTitleTest, SaysHowLongTheRecordingHasRun) {
  const std::pair<std::optional<std::chrono::seconds>, const wchar_t*> cases[] = {
      {std::nullopt, L"vantrel"},
      {std::chrono::seconds(0), L"vantrel - recording 0:00"},
      {std::chrono::seconds(83), L"vantrel - recording 1:23"},
      {std::chrono::seconds(3599), L"vantrel - recording 59:59"},
      {std::chrono::seconds(3600 * 2 + 61), L"vantrel - recording 2:01:01"},
  };
  for (const auto& [recording, title] : cases) EXPECT_EQ(MainWindowTitle(recording), title);
}

// The checked "Raw input (per device)" item starts as the command says and each choice turns it,
// telling the command the new state.
TEST_F(MainWindowTest, RawInputItemIsCheckedAsTheStateAndTurnsIt) {
  for (const bool on_at_start : {false, true}) {
    SCOPED_TRACE(on_at_start);
    DialogRecorder dialogs;
    std::vector<bool> switched;
    const MainWindowCommands commands{[] {}, {}, {}, {}, [&](bool on) { switched.push_back(on); }, [&] { return on_at_start; }};
    auto window = CreateMainWindow(GetModuleHandleW(nullptr), dialogs.Call(), &commands);
    ASSERT_TRUE(window) << window.error().DebugForm();
    const HMENU menu = GetSystemMenu(window->get(), FALSE);
    wchar_t text[64] = {};
    const int length = GetMenuStringW(menu, kRawInputCommand, text, 64, MF_BYCOMMAND);
    EXPECT_EQ(std::wstring(text, static_cast<std::size_t>(std::max(length, 0))), L"Raw input (per device)");
    const auto checked = [&] { return (GetMenuState(menu, kRawInputCommand, MF_BYCOMMAND) & MF_CHECKED) != 0; };
    EXPECT_EQ(checked(), on_at_start);
    (void)SendMessageW(window->get(), WM_SYSCOMMAND, kRawInputCommand, 0);
    EXPECT_EQ(checked(), !on_at_start);
    (void)SendMessageW(window->get(), WM_SYSCOMMAND, kRawInputCommand | 0x2, 0);
    EXPECT_EQ(checked(), on_at_start);
    EXPECT_EQ(switched, (std::vector<bool>{!on_at_start, on_at_start}));
    window->reset();
    DrainThreadMessages();
  }
}

TEST_F(MainWindowTest, WindowHasTheFixedClassStyleAndTheSizeTheSystemAllows) {
  DialogRecorder dialogs;
  auto window = CreateMainWindow(GetModuleHandleW(nullptr), dialogs.Call());
  ASSERT_TRUE(window) << window.error().DebugForm();
  const HWND hwnd = window->get();

  wchar_t text[64] = {};
  ASSERT_GT(GetClassNameW(hwnd, text, 64), 0);
  EXPECT_STREQ(text, L"vantrel");
  ASSERT_GT(GetWindowTextW(hwnd, text, 64), 0);
  EXPECT_STREQ(text, L"vantrel");

  EXPECT_EQ(GetClassLongPtrW(hwnd, GCL_STYLE), static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HBRBACKGROUND), reinterpret_cast<ULONG_PTR>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HICON), 0u);
  EXPECT_EQ(GetClassLongPtrW(hwnd, GCLP_HCURSOR), 0u);

  // Caption, system menu and minimize box, shown; no maximize box and no sizing border.
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE));
  EXPECT_EQ(style & kMainWindowStyle, kMainWindowStyle);
  EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME | WS_CHILD | WS_POPUP), 0u);
  EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW), 0);
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(dialogs.Shown().empty());

  // 100 by 100 outside, unless the system's minimum tracking size is larger (112 wide under Wine).
  RECT outer{};
  ASSERT_TRUE(GetWindowRect(hwnd, &outer));
  EXPECT_EQ(outer.right - outer.left, std::max(kMainWindowWidth, GetSystemMetrics(SM_CXMINTRACK)));
  EXPECT_EQ(outer.bottom - outer.top, std::max(kMainWindowHeight, GetSystemMetrics(SM_CYMINTRACK)));
  RECT client{};
  ASSERT_TRUE(GetClientRect(hwnd, &client));
  EXPECT_GT(client.right, 0);
  EXPECT_GT(client.bottom, 0);
  EXPECT_LT(client.bottom, outer.bottom - outer.top);  // the caption takes its share
}

// Destroying the window asks the thread to quit with 0; the hook is not the window's to remove
// (its own thread does that as it leaves).
TEST_F(MainWindowTest, DestroyingTheWindowQuitsAndLeavesTheHook) {
  DialogRecorder dialogs;
  auto window = CreateMainWindow(GetModuleHandleW(nullptr), dialogs.Call());
  ASSERT_TRUE(window);
  Capture capture;
  ASSERT_TRUE(InstallMouseHook(capture, GetModuleHandleW(nullptr)));
  DrainThreadMessages();

  ASSERT_TRUE(DestroyWindow(window->get()));
  MSG message{};
  ASSERT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 0u);
  EXPECT_TRUE(capture.mouse_hook);
}

// The loop counts what it dispatches; WM_QUIT after fewer than five warns, once, with no owner.
TEST_F(MainWindowTest, QuitAfterFewerThanFiveMessagesWarns) {
  struct Case {
    int messages;
    bool warns;
  };
  for (const Case c : {Case{0, true}, Case{4, true}, Case{5, false}, Case{12, false}}) {
    SCOPED_TRACE(c.messages);
    DialogRecorder dialogs;
    DrainThreadMessages();
    for (int i = 0; i < c.messages; ++i) ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP, 0, 0));
    PostQuitMessage(7);  // the quit code plays no part

    const auto loop = RunMessageLoop(nullptr, &GetMessageW, dialogs.Call());
    EXPECT_TRUE(loop.has_value());
    const auto shown = dialogs.Shown();
    if (!c.warns) {
      EXPECT_TRUE(shown.empty());
      continue;
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].title, L"Early Exit Warning");
    EXPECT_EQ(shown[0].text, "Window closed after only " + std::to_string(c.messages) +
                                 " messages. The window may have closed immediately.");
    EXPECT_EQ(shown[0].icon, DialogIcon::kWarning);
    EXPECT_EQ(shown[0].owner, nullptr);
  }
}

BOOL WINAPI FailingGetMessage(LPMSG, HWND, UINT, UINT) {
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return -1;
}

TEST_F(MainWindowTest, FailedGetMessageIsShownInDebugFormOverTheWindowAndReturned) {
  DialogRecorder dialogs;
  auto window = CreateMainWindow(GetModuleHandleW(nullptr), dialogs.Call());
  ASSERT_TRUE(window);

  const auto loop = RunMessageLoop(window->get(), &FailingGetMessage, dialogs.Call());
  ASSERT_FALSE(loop.has_value());
  EXPECT_EQ(loop.error().code(), HRESULT_FROM_WIN32(ERROR_INVALID_WINDOW_HANDLE));
  const auto shown = dialogs.Shown();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].title, L"Message Loop Error");
  EXPECT_EQ(shown[0].text, "GetMessageW failed: " + loop.error().DebugForm());
  EXPECT_EQ(shown[0].icon, DialogIcon::kError);
  EXPECT_EQ(shown[0].owner, static_cast<DialogOwner>(window->get()));
}

}  // namespace
}  // namespace vantrel
