#include <windows.h>

#include <vector>

#include "common/wide_text.hpp"
#include "shell/error_dialog.hpp"
#include "shell/message_box_call.hpp"

namespace vantrel {

void ShowErrorDialogThrough(MessageBoxCall call, const ErrorDialog& dialog) {
  const std::vector<WideUnit> wide = ToWideNul(dialog.text);
  // Returns once the user dismisses the box; which button closed it does not matter.
  (void)call(static_cast<HWND>(dialog.owner), wide.data(), dialog.title.c_str(),
             MB_OK | static_cast<UINT>(dialog.icon));
}

void ShowErrorDialog(const ErrorDialog& dialog) { ShowErrorDialogThrough(&MessageBoxW, dialog); }

}  // namespace vantrel
