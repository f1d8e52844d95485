#include <windows.h>

#include <string>

#include "shell/dialog_observer.hpp"
#include "shell/error_dialog.hpp"

namespace vantrel {

namespace {
// UTF-8 to UTF-16 with exactly one terminating NUL unit.
std::wstring Widen(std::string_view text) {
  std::wstring wide;
  if (!text.empty()) {
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    wide.resize(static_cast<std::size_t>(units));
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  }
  return wide;
}
}  // namespace

void ShowErrorDialog(DialogOwner owner, std::string_view text, const wchar_t* title, DialogIcon icon) {
  if (NotifyDialogObserver(ShownDialog{owner, std::string(text), title, icon})) return;
  const std::wstring wide = Widen(text);
  MessageBoxW(static_cast<HWND>(owner), wide.c_str(), title, MB_OK | static_cast<UINT>(icon));
}

}  // namespace vantrel
