#pragma once

#include <chrono>
#include <memory>
#include <optional>

namespace vantrel {

// One thread waits; any thread wakes it, and a wake never waits (on Windows it is SetEvent on an
// auto-reset event). A wake that comes before the wait ends the next wait at once.
class WakeSignal {
 public:
  WakeSignal();
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;
  ~WakeSignal();

  void Wake() noexcept;
  // Returns once woken, or after `limit` when one is given.
  void Wait(std::optional<std::chrono::nanoseconds> limit);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace vantrel
