#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "common/detached_thread.hpp"

namespace vantrel {

// How often the focus is looked at.
inline constexpr std::chrono::milliseconds kAdminFocusPeriod{250};

// Whether the window with the focus belongs to a process running elevated while this one is not:
// Windows then keeps that window's mouse input from a low-level hook of this process, so the
// stream goes silent while it has the focus. A process this one may not even open for its token
// is taken as elevated.
[[nodiscard]] bool FocusIsElevatedAboveUs();

// Looks at the focus a few times a second on a thread of its own (never the hook's), so that a
// reader on any thread gets the latest look without a system call. The thread ends once this is
// gone.
class AdminFocusWatch {
 public:
  struct State {
    std::atomic<bool> elevated{false};
    std::atomic<bool> stop{false};
  };

  AdminFocusWatch() = default;
  AdminFocusWatch(const AdminFocusWatch&) = delete;
  AdminFocusWatch& operator=(const AdminFocusWatch&) = delete;
  ~AdminFocusWatch() { state_->stop.store(true); }

  // False when the thread could not be started; the answer then stays false.
  bool Start(ThreadStarter start_thread);
  // The latest look, readable after the watch has gone too.
  [[nodiscard]] std::shared_ptr<const State> state() const noexcept { return state_; }

 private:
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace vantrel
