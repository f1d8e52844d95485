#include "shell/dialog_observer.hpp"

#include <mutex>

namespace vantrel {

namespace {
std::mutex observer_mutex;
DialogObserver observer;
}  // namespace

void SetDialogObserverForTesting(DialogObserver new_observer) {
  std::lock_guard lock(observer_mutex);
  observer = std::move(new_observer);
}

bool NotifyDialogObserver(const ShownDialog& dialog) {
  DialogObserver current;
  {
    std::lock_guard lock(observer_mutex);
    current = observer;
  }
  if (!current) return false;
  current(dialog);
  return true;
}

}  // namespace vantrel
