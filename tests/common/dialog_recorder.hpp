#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "shell/error_dialog.hpp"

namespace vantrel::testing_support {

// Takes every dialog instead of showing it, in the order shown, while it lives.
class DialogRecorder {
 public:
  // `at_show`, when given, also sees each dialog as it is shown, on the thread showing it.
  explicit DialogRecorder(std::function<void(const ShownDialog&)> at_show = {}) : at_show_(std::move(at_show)) {
    SetDialogObserverForTesting([this](const ShownDialog& dialog) {
      if (at_show_) at_show_(dialog);
      std::lock_guard lock(mutex_);
      shown_.push_back(dialog);
    });
  }
  ~DialogRecorder() { SetDialogObserverForTesting(nullptr); }
  DialogRecorder(const DialogRecorder&) = delete;
  DialogRecorder& operator=(const DialogRecorder&) = delete;

  [[nodiscard]] std::vector<ShownDialog> Shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  std::function<void(const ShownDialog&)> at_show_;
  mutable std::mutex mutex_;
  std::vector<ShownDialog> shown_;
};

}  // namespace vantrel::testing_support
