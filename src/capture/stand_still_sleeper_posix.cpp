#include <time.h>

#include "capture/stand_still_sleeper.hpp"

namespace vantrel {

// Normal priority: raising it needs privileges the synthetic server does not have, and a process
// stopped whole (SIGSTOP, a paused VM) is seen at any priority.
StandStillSleeper::StandStillSleeper(std::chrono::nanoseconds period) : period_(period) {}

void StandStillSleeper::Sleep() noexcept {
  const timespec pause{static_cast<time_t>(period_.count() / 1'000'000'000),
                       static_cast<long>(period_.count() % 1'000'000'000)};
  (void)clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
}

}  // namespace vantrel
