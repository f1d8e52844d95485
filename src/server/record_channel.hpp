#pragma once

#include <atomic>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <span>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/experimental/concurrent_channel.hpp>

#include "common/channel_end.hpp"
#include "common/event_record.hpp"
#include "server/queued_record.hpp"
#include "server/stream_gauge.hpp"

namespace vantrel {

// An asynchronous FIFO channel of records with one sending and one receiving end: the
// BroadcastChannel (event bridge to Broadcaster) and every ClientQueue (Broadcaster to one
// ClientSession). Sending is a plain call that never waits, usable from any thread; receiving
// suspends the receiving task, never its thread.

inline constexpr std::size_t kUnboundedRecords = std::numeric_limits<std::size_t>::max();

struct RecordChannelOptions {
  // A send that finds this many records queued overflows the channel instead: it fails, and so
  // does every later send, and the receiver sees the overflow.
  std::size_t capacity = kUnboundedRecords;
  // When set, the channel counts among the gauge's deep queues while it holds more than the
  // gauge's mark.
  std::shared_ptr<StreamGauge> gauge;
};

namespace detail {
struct RecordChannelState;
}

// What a send that shares a record found at the receiving end.
enum class SharedSend {
  kRefused,  // the receiving end has been released, or the channel has overflowed
  kWoke,     // its task was waiting for a record, and is woken
  kQueued,   // its task is busy with earlier records (or its socket), and takes this one after them
};

// Sending end. Move-only; releasing it closes the channel once the queued records are taken.
class RecordSender {
 public:
  RecordSender() noexcept;
  explicit RecordSender(std::shared_ptr<detail::RecordChannelState> state) noexcept;
  RecordSender(RecordSender&&) noexcept;
  RecordSender& operator=(RecordSender&&) noexcept;
  ~RecordSender();

  // Never waits. Empty on success; otherwise the record is handed back, because the receiving
  // end has been released or the channel has overflowed. The bytes are laid in the channel's
  // current block (a new one is allocated once it is full).
  [[nodiscard]] std::optional<EventRecord> Send(EventRecord record);
  // The same for bytes held elsewhere, which are copied into the block: false when refused.
  [[nodiscard]] bool SendBytes(std::span<const std::uint8_t> record);

  // Queues a share of a record another channel holds, copying no byte: consecutive records of
  // one block cost the queue one entry. Refused when the send failed as above.
  [[nodiscard]] SharedSend SendShared(const QueuedRecord& record);

  // Whether a send has found the channel full; false once this end has been released.
  [[nodiscard]] bool Overflowed() const noexcept;
  // The records the channel holds at most.
  [[nodiscard]] std::size_t Capacity() const noexcept;

 private:
  template <typename Push>
  SharedSend Enqueue(Push&& push);
  ChannelSender<detail::RecordChannelState> end_;
};

// Wakes the receiving end's waiting task without a record, from any thread: a source other
// than the channel has something for it. A wake-up that finds no waiter is kept for the next
// wait. Does nothing once the receiving end has been released.
class RecordWaker {
 public:
  explicit RecordWaker(std::shared_ptr<detail::RecordChannelState> state) noexcept : state_(std::move(state)) {}
  void Wake() const;

 private:
  std::shared_ptr<detail::RecordChannelState> state_;
};

enum class TakeStatus {
  kRecord,      // a record was taken
  kEmpty,       // nothing queued yet
  kClosed,      // every sending end is gone and nothing is left
  kOverflowed,  // a send found the channel full; nothing more will be delivered
};

struct Taken {
  TakeStatus status = TakeStatus::kEmpty;
  QueuedRecord record;  // when kRecord
};

// Receiving end. Move-only; releasing it frees every queued record and makes later sends fail.
class RecordReceiver {
 public:
  RecordReceiver() noexcept;
  RecordReceiver(std::shared_ptr<detail::RecordChannelState> state, const asio::any_io_executor& executor);
  RecordReceiver(RecordReceiver&&) noexcept;
  // The old end leaves the channel before its signal goes.
  RecordReceiver& operator=(RecordReceiver&&) noexcept;
  ~RecordReceiver();

  // Never waits.
  [[nodiscard]] Taken TryReceive();

  // Suspends until a record is queued, the channel is closed or has overflowed, or a waker has
  // been used. Takes nothing, so cancelling it loses nothing. It may also end early: look again
  // with TryReceive. With `resume_on`, the waiting task goes on there when it is woken, instead
  // of on its own executor; the executor must outlive the wait.
  [[nodiscard]] asio::awaitable<void> WaitNonEmpty(const asio::any_io_executor* resume_on = nullptr);

  // Suspends until the channel has overflowed or a waker has been used; records sent meanwhile
  // do not end it. May end early as WaitNonEmpty does.
  [[nodiscard]] asio::awaitable<void> WaitForOverflow();

  [[nodiscard]] RecordWaker Waker() const { return RecordWaker(end_.shared_state()); }

  // Suspends until the next record; empty once the channel is closed or has overflowed.
  [[nodiscard]] asio::awaitable<std::optional<QueuedRecord>> Receive();

  [[nodiscard]] bool Overflowed() const noexcept;

  void Release() noexcept;

 private:
  [[nodiscard]] asio::awaitable<void> Wait(bool overflow_only, const asio::any_io_executor* resume_on);

  ChannelReceiver<detail::RecordChannelState> end_;
  // Signalled by a sender to wake the waiting task. The runtime owns the waiting operation, so
  // a task suspended on it is destroyed with the runtime, releasing what it holds. It belongs
  // to the receiving end, not to the shared state, because a sending end may outlive the
  // runtime. One slot of room keeps a signal sent just before the task begins to wait.
  using Signal = asio::experimental::concurrent_channel<void(std::error_code, bool)>;
  std::unique_ptr<Signal> signal_;
};

struct RecordChannelEnds {
  RecordSender sender;
  RecordReceiver receiver;
};

// The receiving task runs on `executor` (or a strand of it).
[[nodiscard]] RecordChannelEnds MakeRecordChannel(const asio::any_io_executor& executor,
                                                  RecordChannelOptions options = {});

// The unbounded channel from the event bridge to the Broadcaster.
[[nodiscard]] RecordChannelEnds MakeBroadcastChannel(const asio::any_io_executor& executor);

// One client's queue, bounded at `capacity` records.
[[nodiscard]] RecordChannelEnds MakeClientQueue(const asio::any_io_executor& executor, std::size_t capacity,
                                                std::shared_ptr<StreamGauge> gauge);

}  // namespace vantrel
