#pragma once

#include <chrono>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif

namespace vantrel::testing_support {

// The processor time one thread has used, read from any thread: made on the thread it measures.
class ThreadCpuClock {
 public:
#ifdef _WIN32
  ThreadCpuClock() {
    (void)DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread_,
                          0, FALSE, DUPLICATE_SAME_ACCESS);
  }
  ~ThreadCpuClock() {
    if (thread_ != nullptr) CloseHandle(thread_);
  }
  // User and kernel time, in the 100 ns units GetThreadTimes gives (at the scheduler's tick).
  [[nodiscard]] std::chrono::nanoseconds Used() const {
    FILETIME created{}, exited{}, kernel{}, user{};
    if (thread_ == nullptr || !GetThreadTimes(thread_, &created, &exited, &kernel, &user)) {
      return std::chrono::nanoseconds::max();
    }
    const auto ticks = [](FILETIME time) {
      return (static_cast<long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return std::chrono::nanoseconds((ticks(kernel) + ticks(user)) * 100);
  }
  ThreadCpuClock(const ThreadCpuClock&) = delete;
  ThreadCpuClock& operator=(const ThreadCpuClock&) = delete;

 private:
  HANDLE thread_ = nullptr;
#else
  ThreadCpuClock() {
    if (pthread_getcpuclockid(pthread_self(), &clock_) != 0) valid_ = false;
  }
  [[nodiscard]] std::chrono::nanoseconds Used() const {
    timespec used{};
    if (!valid_ || clock_gettime(clock_, &used) != 0) return std::chrono::nanoseconds::max();
    return std::chrono::seconds(used.tv_sec) + std::chrono::nanoseconds(used.tv_nsec);
  }

 private:
  clockid_t clock_{};
  bool valid_ = true;
#endif
};

}  // namespace vantrel::testing_support
