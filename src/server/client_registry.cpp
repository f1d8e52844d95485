#include "server/client_registry.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace vantrel {

namespace {

asio::awaitable<void> Broadcaster(RecordReceiver records, std::shared_ptr<ClientRegistry> registry,
                                  std::shared_ptr<StreamGauge> gauge) {
  for (;;) {
    std::optional<QueuedRecord> record = co_await records.Receive();
    if (!record) break;
    // Registrations that arrived before this pass go first: step off the strand and queue up
    // behind them.
    if (registry->RegistrationsWaiting()) co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    std::size_t busy = 0;
    ServerCounters& counters = registry->counters();
    const std::span<const std::uint8_t> bytes = record->bytes();
    if (!bytes.empty()) counters.CountSent(bytes[0]);
    RecordHistory::Clock::duration lock_wait{};
    (void)registry->history().Append(*record, RecordHistory::Clock::now(), &lock_wait);
    if (gauge && lock_wait.count() > 0) {
      const std::int64_t nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(lock_wait).count();
      if (nanos > gauge->history_lock_longest_wait_nanos.load(std::memory_order_relaxed)) {
        gauge->history_lock_longest_wait_nanos.store(nanos, std::memory_order_relaxed);
      }
    }
    // A record nobody receives costs no pass: it is held, and that is all.
    if (registry->entries().empty()) {
      counters.records_no_client.fetch_add(1, std::memory_order_relaxed);
    } else {
      busy = FanOutPass(registry->entries(), *record, &counters);
    }
    if (!registry->taps().empty()) FanOutPass(registry->taps(), *record);
    record.reset();
    registry->load()->PassDone(registry->entries().size(), busy);
    if (gauge) gauge->records_fanned_out.fetch_add(1);
  }
  // The BroadcastChannel is closed; the entries stay where they are.
}

}  // namespace

// The strand's own hand-offs are continuations: when handlers it ran queued more on it, the
// same worker goes on with them instead of waking another.
ClientRegistry::ClientRegistry(const asio::any_io_executor& executor, SessionWakeUpPolicy wake_ups,
                               std::shared_ptr<RecordHistory> history, std::shared_ptr<ServerCounters> counters)
    : strand_(asio::make_strand(
          asio::any_io_executor(asio::prefer(executor, asio::execution::relationship.continuation)))),
      history_(std::move(history)),
      counters_(std::move(counters)),
      load_(std::make_shared<FanOutLoad>(wake_ups)) {}

asio::awaitable<ClientRegistry::Join> ClientRegistry::Register(RecordSender queue, std::chrono::seconds history) {
  waiting_registrations_.fetch_add(1);
  // The append runs on the strand; the caller goes on on its own executor once it has.
  asio::awaitable<Join> append = Append(shared_from_this(), std::move(queue), history);
  co_return co_await asio::co_spawn(strand_, std::move(append), asio::use_awaitable);
}

asio::awaitable<ClientRegistry::Join> ClientRegistry::Append(std::shared_ptr<ClientRegistry> self, RecordSender queue,
                                                             std::chrono::seconds history) {
  // Between two passes: the queue gets every record from the next number on, and the history
  // holds every record before it.
  Join join;
  join.join = self->history_->Next();
  join.from = history.count() > 0 ? self->history_->FirstSince(RecordHistory::Clock::now() - history) : join.join;
  self->entries_.push_back(std::move(queue));
  self->waiting_registrations_.fetch_sub(1);
  co_return join;
}

void ClientRegistry::AddTap(RecordSender tap) {
  asio::post(strand_, [self = shared_from_this(), tap = std::make_shared<RecordSender>(std::move(tap))]() mutable {
    self->taps_.push_back(std::move(*tap));
  });
}

std::size_t FanOutPass(std::vector<RecordSender>& list, const QueuedRecord& record, ServerCounters* counters) {
  std::size_t kept = 0;
  std::size_t busy = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const SharedSend sent = list[i].SendShared(record);
    if (sent == SharedSend::kRefused) {
      if (counters != nullptr && list[i].Overflowed()) {
        counters->clients_dropped_at_queue_bound.fetch_add(1, std::memory_order_relaxed);
        counters->records_lost_at_queue_bound.fetch_add(list[i].Capacity() + 1, std::memory_order_relaxed);
      }
      continue;
    }
    busy += sent == SharedSend::kQueued ? 1 : 0;
    if (i != kept) std::swap(list[kept], list[i]);
    ++kept;
  }
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(kept), list.end());
  return busy;
}

void StartBroadcaster(RecordReceiver records, std::shared_ptr<ClientRegistry> registry,
                      std::shared_ptr<StreamGauge> gauge, std::shared_ptr<TaskFailures> failures) {
  auto strand = registry->strand();
  asio::co_spawn(strand, Broadcaster(std::move(records), std::move(registry), std::move(gauge)),
                 ReportEscapesTo(std::move(failures)));
}

}  // namespace vantrel
