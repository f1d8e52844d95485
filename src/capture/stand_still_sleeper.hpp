#pragma once

#include <chrono>

#ifdef _WIN32
#include "common/windows_handles.hpp"
#endif

namespace vantrel {

// The stand-still probe's sleep, made on the thread that sleeps (on Windows it also raises that
// thread's priority).
class StandStillSleeper {
 public:
  explicit StandStillSleeper(std::chrono::nanoseconds period);

  // Sleeps about one period.
  void Sleep() noexcept;

  // How much later than asked a wake-up may come from the timer alone: nothing for a
  // high-resolution timer, a whole system timer tick for the plain one it falls back to.
  [[nodiscard]] std::chrono::nanoseconds Coarseness() const noexcept { return coarseness_; }

 private:
  std::chrono::nanoseconds period_;
  std::chrono::nanoseconds coarseness_{0};
#ifdef _WIN32
  UniqueWaitableTimer timer_;
#endif
};

}  // namespace vantrel
