#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "shell/dialog_observer.hpp"
#include "shell/error_dialog.hpp"
#include "shell/message_box_call.hpp"
#include "common/wide_text.hpp"

namespace vantrel {

namespace {
std::atomic<MessageBoxCall> message_box_call{nullptr};
}  // namespace

MessageBoxCall SetMessageBoxCallForTesting(MessageBoxCall call) noexcept {
  const MessageBoxCall previous = message_box_call.exchange(call);
  return previous != nullptr ? previous : &MessageBoxW;
}

void ShowErrorDialog(DialogOwner owner, std::string_view text, const wchar_t* title, DialogIcon icon) {
  if (NotifyDialogObserver(ShownDialog{owner, std::string(text), title, icon})) return;
  const std::vector<WideUnit> wide = ToWideNul(text);
  const MessageBoxCall replaced = message_box_call.load();
  const MessageBoxCall call = replaced != nullptr ? replaced : &MessageBoxW;
  // Returns once the user dismisses the box; which button closed it does not matter.
  (void)call(static_cast<HWND>(owner), wide.data(), title, MB_OK | static_cast<UINT>(icon));
}

}  // namespace vantrel
