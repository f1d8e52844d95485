#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/strand.hpp>

#include "server/fan_out_load.hpp"
#include "server/record_channel.hpp"
#include "server/stream_gauge.hpp"
#include "server/task_failures.hpp"

namespace vantrel {

// The ClientQueue sending ends of every registered client, in registration order. Its strand
// is its lock: the Broadcaster runs on it, and each registration is a handler on it, so a
// registration and a whole FanOutPass never overlap and registrations take effect in the order
// they were made. Shared by reference counting between the accept side and the Broadcaster.
class ClientRegistry : public std::enable_shared_from_this<ClientRegistry> {
 public:
  explicit ClientRegistry(const asio::any_io_executor& executor,
                          SessionWakeUpPolicy wake_ups = SessionWakeUpPolicy::kByLoad);

  // Appends a client's queue and resumes the caller once it is on the list: the client receives
  // every record of the passes that run after that. Waits at most for the pass under way.
  [[nodiscard]] asio::awaitable<void> Register(RecordSender queue);

  // Broadcaster side, on the strand only.
  [[nodiscard]] std::vector<RecordSender>& entries() { return entries_; }
  [[nodiscard]] bool RegistrationsWaiting() const noexcept { return waiting_registrations_.load() > 0; }
  [[nodiscard]] const asio::strand<asio::any_io_executor>& strand() const noexcept { return strand_; }
  // Measured by the Broadcaster after every pass; tells the sessions where to go on when woken.
  [[nodiscard]] const std::shared_ptr<FanOutLoad>& load() const noexcept { return load_; }

 private:
  static asio::awaitable<void> Append(std::shared_ptr<ClientRegistry> self, RecordSender queue);

  asio::strand<asio::any_io_executor> strand_;
  std::vector<RecordSender> entries_;
  std::shared_ptr<FanOutLoad> load_;
  std::atomic<int> waiting_registrations_{0};
};

// Puts `record` into every queue of `list`, first to last, shared rather than copied; a queue
// whose send fails (its client has gone, or it overflowed) is removed, the others keep their
// relative order. Never waits. Returns how many of the sessions it reached were still busy with
// earlier records instead of waiting for this one.
std::size_t FanOutPass(std::vector<RecordSender>& list, const QueuedRecord& record);

// Starts the Broadcaster task on the registry's strand: it takes each record from the
// BroadcastChannel and fans it out to the registry, until the channel closes. What escapes it
// goes to `failures`.
void StartBroadcaster(RecordReceiver records, std::shared_ptr<ClientRegistry> registry,
                      std::shared_ptr<StreamGauge> gauge, std::shared_ptr<TaskFailures> failures = nullptr);

}  // namespace vantrel
