#include "capture/wake_signal.hpp"

#ifdef _WIN32
#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "common/windows_handles.hpp"
#else
#include <condition_variable>
#include <mutex>
#endif

namespace vantrel {

#ifdef _WIN32

struct WakeSignal::State {
  // Without an event (creation failed) a wait lasts its limit: the waiter still looks again.
  UniqueEvent event{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
};

void WakeSignal::Wake() noexcept {
  if (state_->event) (void)SetEvent(state_->event.get());
}

void WakeSignal::Wait(std::optional<std::chrono::nanoseconds> limit) {
  DWORD millis = INFINITE;
  if (limit) {
    // Rounded up, so that a wait for a due time never ends just before it.
    const auto rounded = std::chrono::ceil<std::chrono::milliseconds>(std::max(*limit, std::chrono::nanoseconds{0}));
    millis = static_cast<DWORD>(std::min<std::int64_t>(rounded.count(), INFINITE - 1));
  }
  if (state_->event) {
    (void)WaitForSingleObject(state_->event.get(), millis);
  } else {
    Sleep(millis == INFINITE ? 1000 : millis);
  }
}

#else

// Off Windows (the tests), a condition variable; its waker takes the mutex for a moment.
struct WakeSignal::State {
  std::mutex mutex;
  std::condition_variable changed;
  bool woken = false;
};

void WakeSignal::Wake() noexcept {
  std::lock_guard lock(state_->mutex);
  state_->woken = true;
  state_->changed.notify_one();
}

void WakeSignal::Wait(std::optional<std::chrono::nanoseconds> limit) {
  std::unique_lock lock(state_->mutex);
  if (limit) {
    state_->changed.wait_for(lock, *limit, [&] { return state_->woken; });
  } else {
    state_->changed.wait(lock, [&] { return state_->woken; });
  }
  state_->woken = false;
}

#endif

WakeSignal::WakeSignal() : state_(std::make_unique<State>()) {}

WakeSignal::~WakeSignal() = default;

}  // namespace vantrel
