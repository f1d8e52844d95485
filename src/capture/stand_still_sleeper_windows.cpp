#include "capture/stand_still_sleeper.hpp"

#include "capture/capture_thread_setup.hpp"

// Windows 10 1803 and later; older SDK headers lack the name.
#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace vantrel {

namespace {
// The system timer's default tick, which a plain waitable timer rounds its due time up to unless
// some process has asked for a finer one.
constexpr std::chrono::nanoseconds kDefaultTimerTick{15'625'000};
}  // namespace

StandStillSleeper::StandStillSleeper(std::chrono::nanoseconds period) : period_(period) {
  // Time-critical, like the hook's and the Raw Input threads: only what outranks them (interrupts,
  // deferred procedure calls, real-time threads) or the machine itself can hold the probe up, so
  // what it sees is what held them up too. It wakes a thousand times a second for a few
  // microseconds, which is no load at any priority, and the most it can hold up a capture thread
  // that shares its core. Out of power throttling like them too: a throttled probe would note
  // its own slow wake-ups as the computer standing still.
  PrepareCaptureThread();
  timer_.reset(CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS));
  if (!timer_) {
    // Before Windows 10 1803 (and where the flag is refused) a plain timer, without raising the
    // whole system's timer resolution for it: its wake-ups then come a tick apart, and a tick
    // more lateness is allowed.
    timer_.reset(CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS));
    coarseness_ = kDefaultTimerTick;
  }
}

void StandStillSleeper::Sleep() noexcept {
  if (!timer_) {
    // No timer at all: Sleep rounds up to the tick as a plain timer does.
    ::Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(period_).count()));
    return;
  }
  // Relative due times are negative, in 100 ns units.
  LARGE_INTEGER due{};
  due.QuadPart = -static_cast<LONGLONG>(period_.count() / 100);
  if (!SetWaitableTimer(timer_.get(), &due, 0, nullptr, nullptr, FALSE)) return;
  (void)WaitForSingleObject(timer_.get(), INFINITE);
}

}  // namespace vantrel
