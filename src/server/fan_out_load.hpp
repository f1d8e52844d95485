#pragma once

#include <atomic>
#include <cstddef>

namespace vantrel {

// Where the sessions a fan-out pass woke go on. On the Broadcaster's strand they run on the
// worker that ran the pass, one after another, instead of each waking a worker of its own, which
// costs more than their sends; on their own executors the two workers share the sends.
enum class SessionWakeUpPolicy {
  kOwnExecutor,     // always on their own executors
  kStrandWhileFew,  // on the strand while at most 16 clients are registered, however busy
  kByLoad,          // on the strand while the fan-out's work is small (SessionsOnStrand below)
};

// The most sessions the strand's worker sends to after a pass: the last of them waits for the
// sends to all the others.
inline constexpr std::size_t kStrandSessions = 8;

// Whether the sessions of a registry of `sessions` clients go on on the strand under kByLoad, when
// the last pass found `busy` of them still busy with earlier records. A busy session means the
// sends fall behind the records (the strand's worker was held up, or the rate is more than one
// worker sends at): the other worker then shares them until they keep up again.
[[nodiscard]] bool SessionsOnStrand(std::size_t sessions, std::size_t busy) noexcept;

// How busy the fan-out is, told by the Broadcaster after every pass and read by the sessions as
// they go to wait.
class FanOutLoad {
 public:
  explicit FanOutLoad(SessionWakeUpPolicy policy) noexcept : policy_(policy) {}

  // The Broadcaster, on its strand: a pass reached `sessions` queues, `busy` of whose sessions
  // were not waiting for the record.
  void PassDone(std::size_t sessions, std::size_t busy) noexcept;

  // Any thread: whether a session woken by the next pass goes on on the strand.
  [[nodiscard]] bool WakeOnStrand() const noexcept { return on_strand_.load(std::memory_order_relaxed); }

 private:
  const SessionWakeUpPolicy policy_;
  std::atomic<bool> on_strand_{false};
};

}  // namespace vantrel
