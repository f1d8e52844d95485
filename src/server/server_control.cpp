#include "server/server_control.hpp"

#include <utility>

namespace vantrel {

std::optional<std::uint16_t> ServerControl::WaitUntilListening() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return port_.has_value() || ended_; });
  return port_;
}

bool ServerControl::WaitUntilEnded(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, limit, [this] { return ended_; });
}

void ServerControl::Stop() {
  std::lock_guard lock(mutex_);
  stop_requested_ = true;
  if (stop_) stop_();
}

void ServerControl::NotifyListening(std::uint16_t port) {
  {
    std::lock_guard lock(mutex_);
    port_ = port;
  }
  changed_.notify_all();
}

void ServerControl::NotifyEnded() {
  {
    std::lock_guard lock(mutex_);
    ended_ = true;
  }
  changed_.notify_all();
}

void ServerControl::SetStopHandler(std::function<void()> stop) {
  std::lock_guard lock(mutex_);
  stop_ = std::move(stop);
  if (stop_ && stop_requested_) stop_();
}

}  // namespace vantrel
