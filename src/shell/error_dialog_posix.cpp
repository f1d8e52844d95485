// Outside Windows there is no message box: the dialog becomes one line on standard error.
#include <cstdio>
#include <string>

#include "shell/dialog_observer.hpp"
#include "shell/error_dialog.hpp"

namespace vantrel {

namespace {
std::string NarrowTitle(const wchar_t* title) {
  std::string narrow;
  for (const wchar_t* c = title; *c != L'\0'; ++c) narrow.push_back(*c < 0x80 ? static_cast<char>(*c) : '?');
  return narrow;
}

std::string OneLine(std::string_view text) {
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      line += "\\n";
    } else {
      line.push_back(c);
    }
  }
  return line;
}
}  // namespace

void ShowErrorDialog(DialogOwner owner, std::string_view text, const wchar_t* title, DialogIcon icon) {
  if (NotifyDialogObserver(ShownDialog{owner, std::string(text), title, icon})) return;
  std::fprintf(stderr, "%s: %s: %s\n", icon == DialogIcon::kWarning ? "warning" : "error",
               NarrowTitle(title).c_str(), OneLine(text).c_str());
}

}  // namespace vantrel
