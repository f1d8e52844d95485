#pragma once

#include <functional>
#include <string>

namespace vantrel {

// MessageBoxW icon flags; no other style flag is ever used.
enum class DialogIcon : unsigned { kError = 0x10, kWarning = 0x30 };

// A window handle as an opaque pointer (an HWND on Windows), so portable code can name an owner.
using DialogOwner = void*;

// One message box: the window it belongs to (none for a box of its own), its UTF-8 text, its
// title and its icon.
struct ErrorDialog {
  DialogOwner owner = nullptr;
  std::string text;
  std::wstring title;
  DialogIcon icon = DialogIcon::kError;
};

// How the program's parts put a dialog in front of the user: ShowErrorDialog in the program,
// a recorder in tests. Returns once the dialog is dismissed; any thread may call it.
using DialogCall = std::function<void(const ErrorDialog&)>;

#if defined(_WIN32)
// Shows a modal message box and returns when it is dismissed.
void ShowErrorDialog(const ErrorDialog& dialog);
#endif

}  // namespace vantrel
