#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vantrel {

// MessageBoxW icon flags; no other style flag is ever used.
enum class DialogIcon : unsigned { kError = 0x10, kWarning = 0x30 };

// A window handle as an opaque pointer (an HWND on Windows), so portable code can name an owner.
using DialogOwner = void*;

// Shows a modal message box and returns when it is dismissed; any thread may call it.
// `text` is UTF-8; `title` is a constant, NUL-terminated wide string.
void ShowErrorDialog(DialogOwner owner, std::string_view text, const wchar_t* title, DialogIcon icon);

// What a dialog would have shown, for tests.
struct ShownDialog {
  DialogOwner owner = nullptr;
  std::string text;
  std::wstring title;
  DialogIcon icon = DialogIcon::kError;
};

// While an observer is set, ShowErrorDialog hands it the dialog instead of showing it.
using DialogObserver = std::function<void(const ShownDialog&)>;
void SetDialogObserverForTesting(DialogObserver observer);

}  // namespace vantrel
