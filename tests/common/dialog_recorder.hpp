#pragma once

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "shell/error_dialog.hpp"

namespace vantrel::testing_support {

// Takes every dialog handed to its Call() instead of showing it, in the order shown.
class DialogRecorder {
 public:
  // `at_show`, when given, also sees each dialog as it is shown, on the thread showing it.
  explicit DialogRecorder(std::function<void(const ErrorDialog&)> at_show = {}) : at_show_(std::move(at_show)) {}
  DialogRecorder(const DialogRecorder&) = delete;
  DialogRecorder& operator=(const DialogRecorder&) = delete;

  // What the code under test shows its dialogs through; valid while the recorder lives.
  [[nodiscard]] DialogCall Call() {
    return [this](const ErrorDialog& dialog) {
      if (at_show_) at_show_(dialog);
      std::lock_guard lock(mutex_);
      shown_.push_back(dialog);
    };
  }

  [[nodiscard]] std::vector<ErrorDialog> Shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }

 private:
  std::function<void(const ErrorDialog&)> at_show_;
  mutable std::mutex mutex_;
  std::vector<ErrorDialog> shown_;
};

}  // namespace vantrel::testing_support
