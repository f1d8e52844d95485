#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include "server/record_channel.hpp"
#include "server/record_history.hpp"
#include "server/server_counters.hpp"
#include "server/stream_gauge.hpp"
#include "server/task_failures.hpp"

namespace vantrel {

// The ClientQueue sending ends of every registered client, in registration order. Its strand
// is its lock: the Broadcaster runs on it, and each registration is a handler on it, so a
// registration and a whole FanOutPass never overlap and registrations take effect in the order
// they were made. Shared by reference counting between the accept side and the Broadcaster.
// Beside the clients it holds taps: consumers of every record that are not WebSocket clients (a
// recording), fed by the same passes.
class ClientRegistry : public std::enable_shared_from_this<ClientRegistry> {
 public:
  explicit ClientRegistry(const asio::any_io_executor& executor,
                          std::shared_ptr<RecordHistory> history = std::make_shared<RecordHistory>(),
                          std::shared_ptr<ServerCounters> counters = std::make_shared<ServerCounters>());

  // Where a client's records begin: the history's records numbered [from, join), then its queue,
  // which receives every record numbered from `join` on.
  struct Join {
    std::uint64_t from = 0;
    std::uint64_t join = 0;
  };

  // Appends a client's queue and resumes the caller once it is on the list: the client receives
  // every record of the passes that run after that. Waits at most for the pass under way. With
  // `history`, `from` is the first held record of that last stretch of time (none: from == join).
  [[nodiscard]] asio::awaitable<Join> Register(RecordSender queue, std::chrono::seconds history = {});

  // Appends a tap on the strand, after whatever is queued there already. Any thread.
  void AddTap(RecordSender tap);

  // Broadcaster side, on the strand only.
  [[nodiscard]] std::vector<RecordSender>& entries() { return entries_; }
  [[nodiscard]] std::vector<RecordSender>& taps() { return taps_; }
  [[nodiscard]] RecordHistory& history() { return *history_; }
  [[nodiscard]] const std::shared_ptr<RecordHistory>& shared_history() const noexcept { return history_; }
  [[nodiscard]] ServerCounters& counters() { return *counters_; }
  [[nodiscard]] bool RegistrationsWaiting() const noexcept { return waiting_registrations_.load() > 0; }
  [[nodiscard]] const asio::strand<asio::any_io_executor>& strand() const noexcept { return strand_; }

 private:
  static asio::awaitable<Join> Append(std::shared_ptr<ClientRegistry> self, RecordSender queue,
                                      std::chrono::seconds history);

  asio::strand<asio::any_io_executor> strand_;
  std::shared_ptr<RecordHistory> history_;
  std::shared_ptr<ServerCounters> counters_;
  std::vector<RecordSender> entries_;
  std::vector<RecordSender> taps_;
  std::atomic<int> waiting_registrations_{0};
};

// Puts `record` into every queue of `list`, first to last, shared rather than copied; a queue
// whose send fails (its client has gone, or it overflowed) is removed, the others keep their
// relative order. Never waits. With `counters`, a queue removed because it overflowed is counted.
void FanOutPass(std::vector<RecordSender>& list, const QueuedRecord& record, ServerCounters* counters = nullptr);

// Starts the Broadcaster task on the registry's strand: it takes each record from the
// BroadcastChannel, holds it in the history, and fans it out to the registry's clients and taps
// (with neither, it only holds it), until the channel closes. What escapes it goes to `failures`.
void StartBroadcaster(RecordReceiver records, std::shared_ptr<ClientRegistry> registry,
                      std::shared_ptr<StreamGauge> gauge, std::shared_ptr<TaskFailures> failures = nullptr);

}  // namespace vantrel
