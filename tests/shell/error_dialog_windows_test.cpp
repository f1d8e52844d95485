#include "shell/message_box_call.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shell/error_dialog.hpp"
#include "common/text_literals.hpp"

namespace vantrel {
namespace {

struct MessageBoxArguments {
  HWND owner = nullptr;
  std::wstring text;
  std::wstring title;
  UINT type = 0;
  int calls = 0;
};
MessageBoxArguments captured;

int WINAPI CaptureMessageBox(HWND owner, LPCWSTR text, LPCWSTR title, UINT type) {
  captured = {owner, text, title, type, captured.calls + 1};
  return IDOK;
}

struct DialogCase {
  DialogOwner owner;
  std::string text;
  DialogIcon icon;
  std::wstring units;  // what MessageBoxW reads, up to its NUL
  UINT type;
};

TEST(ErrorDialogWindowsTest, MessageBoxWGetsUtf16TextOwnerAndOneIconFlag) {
  captured = {};
  const std::vector<DialogCase> cases = {
      {nullptr, "vantrel failed to start:\n\nAccess denied. (0x80070005)", DialogIcon::kError,
       L"vantrel failed to start:\n\nAccess denied. (0x80070005)", MB_OK | MB_ICONERROR},
      {reinterpret_cast<DialogOwner>(0x1234), Utf8(u8"outside the BMP: \U0001F600 \u00e9"), DialogIcon::kWarning,
       L"outside the BMP: \xD83D\xDE00 \x00E9", MB_OK | MB_ICONWARNING},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ShowErrorDialogThrough(&CaptureMessageBox, {c.owner, c.text, L"Title", c.icon});
    EXPECT_EQ(captured.owner, static_cast<HWND>(c.owner));
    EXPECT_EQ(captured.text, c.units);
    EXPECT_EQ(captured.title, L"Title");
    EXPECT_EQ(captured.type, c.type);
  }
  EXPECT_EQ(captured.calls, 2);
}

// The real MessageBoxW: the box appears with the title and the text, outside the BMP included,
// and is dismissed the way a user's OK would.
TEST(ErrorDialogWindowsBoxTest, RealMessageBoxShowsTheText) {
  const wchar_t* title = L"vantrel dialog test";
  std::thread shower([&] { ShowErrorDialog({nullptr, Utf8(u8"line one\nsmile \U0001F600"), title, DialogIcon::kError}); });

  HWND box = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (box == nullptr && std::chrono::steady_clock::now() < deadline) {
    box = FindWindowW(L"#32770", title);
    if (box == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::wstring text(64, L'\0');
  if (box != nullptr) {
    text.resize(static_cast<std::size_t>(GetDlgItemTextW(box, 0xFFFF, text.data(), static_cast<int>(text.size()))));
    PostMessageW(box, WM_COMMAND, IDOK, 0);
  }
  shower.join();  // returns only once the box is gone; without a box the test ends at the assertion
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(text, L"line one\nsmile \xD83D\xDE00");
  EXPECT_EQ(GetWindow(box, GW_OWNER), nullptr);
}

}  // namespace
}  // namespace vantrel
