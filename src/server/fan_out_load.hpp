#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace vantrel {

// Where the sessions a fan-out pass woke go on. On the Broadcaster's strand they run on the
// worker that ran the pass, one after another, instead of each waking a worker of its own, which
// costs more than their sends; on their own executors the two workers share the sends.
enum class SessionWakeUpPolicy {
  kOwnExecutor,     // always on their own executors
  kStrandWhileFew,  // on the strand while at most 16 clients are registered, whatever the rate
  kByLoad,          // on the strand while the fan-out's work is small (SessionsOnStrand below)
};

// The work the strand's worker takes on for the sessions it wakes, at most: the sessions one
// pass wakes (the last of them waits for the sends to all the others), and the records it
// delivers that way per second (a worker busy with them most of the time holds up every record,
// and leaves the other idle).
inline constexpr std::size_t kStrandSessionsPerPass = 8;
inline constexpr std::uint64_t kStrandDeliveriesPerSecond = 64'000;

// Whether the sessions of a registry of `sessions` clients, fanned out to at `deliveries_per_second`
// records in all, go on on the strand under kByLoad.
[[nodiscard]] bool SessionsOnStrand(std::size_t sessions, std::uint64_t deliveries_per_second) noexcept;

// How busy the fan-out is, measured by the Broadcaster after every pass and read by the sessions
// as they go to wait: the rate is counted over windows of kWindow.
class FanOutLoad {
 public:
  static constexpr std::chrono::milliseconds kWindow{10};

  explicit FanOutLoad(SessionWakeUpPolicy policy) noexcept : policy_(policy) {}

  // The Broadcaster, on its strand: a pass at `now` put a record into `sessions` queues.
  void PassDone(std::size_t sessions, std::chrono::steady_clock::time_point now) noexcept;

  // Any thread: whether a session woken by the next pass goes on on the strand.
  [[nodiscard]] bool WakeOnStrand() const noexcept { return on_strand_.load(std::memory_order_relaxed); }

  [[nodiscard]] SessionWakeUpPolicy policy() const noexcept { return policy_; }

 private:
  const SessionWakeUpPolicy policy_;
  std::atomic<bool> on_strand_{false};
  std::chrono::steady_clock::time_point window_start_{};
  std::uint64_t window_deliveries_ = 0;
  std::uint64_t deliveries_per_second_ = 0;
};

}  // namespace vantrel
