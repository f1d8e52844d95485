#pragma once

#include <condition_variable>
#include <mutex>

namespace vantrel::testing_support {

// A flag a test thread can wait on. Not std::atomic::wait: where the standard library has no
// futex (MinGW's libstdc++ 12 on Windows) it waits through a shared condition variable that can
// miss a notification, and the waiter then sleeps for ever.
class Gate {
 public:
  explicit Gate(bool open) : open_(open) {}

  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    changed_.notify_all();
  }
  void Close() {
    std::lock_guard lock(mutex_);
    open_ = false;
  }
  void WaitOpen() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_;
};

}  // namespace vantrel::testing_support
