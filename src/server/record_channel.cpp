#include "server/record_channel.hpp"

#include <algorithm>
#include <deque>
#include <mutex>
#include <utility>

#include <asio/bind_executor.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/query.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

namespace vantrel {

namespace detail {

// Whether the runtime that owns the receivers' signals still runs. When the runtime is
// destroyed, its channel service abandons the waiting operations before it destroys them, and
// a signal sent in between (a sender released while the tasks are destroyed, or the event
// bridge's next record) would complete an operation that is gone. This service is registered
// after the channel service and the strand service (a signal completes a wait that resumes on
// a strand through the latter), so it is shut down before both, and closes the gate first.
struct SignalGate {
  std::mutex mutex;
  bool open = true;
};

class SignalGateService : public asio::execution_context::service {
 public:
  using key_type = SignalGateService;
  static inline asio::execution_context::id id;

  explicit SignalGateService(asio::execution_context& context)
      : asio::execution_context::service(context), gate_(std::make_shared<SignalGate>()) {}

  [[nodiscard]] const std::shared_ptr<SignalGate>& gate() const noexcept { return gate_; }

 private:
  void shutdown() override {
    std::lock_guard lock(gate_->mutex);
    gate_->open = false;
  }

  std::shared_ptr<SignalGate> gate_;
};

// Records [begin, end) of one block, in order.
struct RecordRun {
  std::shared_ptr<const RecordBlock> block;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
};

struct RecordChannelState {
  std::mutex mutex;
  std::deque<RecordRun> runs;  // the queued records, oldest first
  std::size_t count = 0;       // records in `runs`
  std::shared_ptr<RecordBlock> writing;  // where records sent by value are laid
  std::size_t capacity = kUnboundedRecords;
  std::shared_ptr<StreamGauge> gauge;
  int senders = 0;
  bool receiver_alive = true;
  std::atomic<bool> overflowed{false};
  bool counted_deep = false;
  bool woken = false;  // a waker was used since the receiver last waited
  bool overflow_only = false;  // the receiver waits for an overflow, not for records
  // The receiver's signal while the receiver waits on it; null otherwise. Only touched under
  // the lock, so the receiver cannot release it while a sender signals it.
  asio::experimental::concurrent_channel<void(std::error_code, bool)>* waiting_signal = nullptr;
  std::shared_ptr<SignalGate> gate;  // the receiver's runtime

  bool ReadyLocked() const {
    if (overflow_only) return overflowed.load() || woken;
    return count != 0 || senders == 0 || overflowed.load() || woken;
  }

  void WakeReceiverLocked() {
    if (waiting_signal == nullptr) return;
    {
      std::lock_guard gate_lock(gate->mutex);
      // Fails only when a signal is already waiting to be taken: one is enough.
      if (gate->open) (void)waiting_signal->try_send(std::error_code{}, true);
    }
    waiting_signal = nullptr;
  }

  void PushLocked(const std::shared_ptr<const RecordBlock>& block, std::uint32_t start) {
    const std::uint32_t end = block->After(start);
    if (!runs.empty() && runs.back().block == block && runs.back().end == start) {
      runs.back().end = end;
    } else {
      runs.push_back(RecordRun{block, start, end});
    }
    ++count;
  }

  void LayLocked(std::span<const std::uint8_t> record) {
    if (!writing || !writing->Fits(record.size())) {
      writing = std::make_shared<RecordBlock>(std::max(RecordBlock::kBytes, RecordBlock::kLengthBytes + record.size()));
    }
    const std::uint32_t start = writing->Append(record);
    PushLocked(writing, start);
  }

  QueuedRecord PopLocked() {
    RecordRun& run = runs.front();
    const std::uint32_t start = run.begin;
    run.begin = run.block->After(start);
    --count;
    if (run.begin != run.end) return QueuedRecord(run.block, start);
    QueuedRecord last(std::move(run.block), start);
    runs.pop_front();
    return last;
  }

  // What a departing receiver leaves behind, to be freed outside the lock.
  struct Left {
    std::deque<RecordRun> runs;
    std::shared_ptr<RecordBlock> writing;
  };
  Left TakeAllLocked() {
    waiting_signal = nullptr;
    Left left{std::exchange(runs, {}), std::move(writing)};
    count = 0;
    UpdateGaugeLocked();
    return left;
  }

  void UpdateGaugeLocked() {
    if (!gauge) return;
    const bool deep = receiver_alive && !overflowed.load() && count > StreamGauge::kDeepQueueRecords;
    if (deep == counted_deep) return;
    counted_deep = deep;
    gauge->deep_queues.fetch_add(deep ? 1 : -1);
  }
};

}  // namespace detail

// Out of line, like the destructors: an empty end's clean-up needs the channel's state.
RecordSender::RecordSender() noexcept = default;
RecordReceiver::RecordReceiver() noexcept = default;
RecordSender::RecordSender(std::shared_ptr<detail::RecordChannelState> state) noexcept : end_(std::move(state)) {}
RecordSender::RecordSender(RecordSender&&) noexcept = default;
RecordSender& RecordSender::operator=(RecordSender&&) noexcept = default;
RecordSender::~RecordSender() = default;

template <typename Push>
SharedSend RecordSender::Enqueue(Push&& push) {
  detail::RecordChannelState* const state = end_.state();
  if (state == nullptr) return SharedSend::kRefused;
  std::lock_guard lock(state->mutex);
  if (!state->receiver_alive || state->overflowed.load()) return SharedSend::kRefused;
  if (state->count < state->capacity) {
    push(*state);
    state->UpdateGaugeLocked();
    if (state->overflow_only || state->waiting_signal == nullptr) return SharedSend::kQueued;
    state->WakeReceiverLocked();
    return SharedSend::kWoke;
  }
  state->overflowed.store(true);
  state->UpdateGaugeLocked();
  state->WakeReceiverLocked();
  return SharedSend::kRefused;
}

std::optional<EventRecord> RecordSender::Send(EventRecord record) {
  if (SendBytes(record)) return std::nullopt;
  return record;
}

bool RecordSender::SendBytes(std::span<const std::uint8_t> record) {
  const auto lay = [record](detail::RecordChannelState& state) { state.LayLocked(record); };
  return Enqueue(lay) != SharedSend::kRefused;
}

SharedSend RecordSender::SendShared(const QueuedRecord& record) {
  return Enqueue([&record](detail::RecordChannelState& state) { state.PushLocked(record.block(), record.start()); });
}

bool RecordSender::Overflowed() const noexcept {
  const detail::RecordChannelState* const state = end_.state();
  return state != nullptr && state->overflowed.load();
}

std::size_t RecordSender::Capacity() const noexcept {
  const detail::RecordChannelState* const state = end_.state();
  return state == nullptr ? 0 : state->capacity;
}

void RecordWaker::Wake() const {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  if (!state_->receiver_alive) return;
  state_->woken = true;
  state_->WakeReceiverLocked();
}

RecordReceiver::RecordReceiver(std::shared_ptr<detail::RecordChannelState> state,
                               const asio::any_io_executor& executor)
    : end_(std::move(state)), signal_(std::make_unique<Signal>(executor, 1)) {
  // After the signal, so that the gate's service is registered after the channel service; and
  // after the strand service, which a strand made later (the one a wait resumes on) would
  // otherwise register after the gate, to be shut down while the gate still lets signals in.
  auto& context = asio::query(executor, asio::execution::context);
  if (!asio::has_service<detail::SignalGateService>(context)) {
    const auto registers_the_strand_service = asio::make_strand(executor);
  }
  detail::RecordChannelState* const shared = end_.state();
  std::lock_guard lock(shared->mutex);
  shared->gate = asio::use_service<detail::SignalGateService>(context).gate();
}

RecordReceiver::RecordReceiver(RecordReceiver&&) noexcept = default;
// Members in order: the end leaves the channel, and only then does the old signal go.
RecordReceiver& RecordReceiver::operator=(RecordReceiver&&) noexcept = default;
RecordReceiver::~RecordReceiver() { Release(); }

void RecordReceiver::Release() noexcept {
  end_.Release();
  signal_.reset();
}

bool RecordReceiver::Overflowed() const noexcept {
  const detail::RecordChannelState* const state = end_.state();
  return state != nullptr && state->overflowed.load();
}

Taken RecordReceiver::TryReceive() {
  detail::RecordChannelState* const state = end_.state();
  if (state == nullptr) return {TakeStatus::kClosed, {}};
  std::lock_guard lock(state->mutex);
  if (state->overflowed.load()) return {TakeStatus::kOverflowed, {}};
  if (state->count == 0) return {state->senders == 0 ? TakeStatus::kClosed : TakeStatus::kEmpty, {}};
  Taken taken{TakeStatus::kRecord, state->PopLocked()};
  state->UpdateGaugeLocked();
  return taken;
}

// Plain functions handing out Wait's awaitable: no coroutine frame of their own per wait.
asio::awaitable<void> RecordReceiver::WaitNonEmpty(const asio::any_io_executor* resume_on) {
  return Wait(false, resume_on);
}

asio::awaitable<void> RecordReceiver::WaitForOverflow() { return Wait(true, nullptr); }

// `resume_on` is a pointer, not a reference: the awaitable starts after the caller's full
// expression, when a temporary it referred to would be gone.
asio::awaitable<void> RecordReceiver::Wait(bool overflow_only, const asio::any_io_executor* resume_on) {
  detail::RecordChannelState* const state = end_.state();
  if (state == nullptr) co_return;
  {
    std::lock_guard lock(state->mutex);
    state->overflow_only = overflow_only;
    if (state->ReadyLocked()) {
      state->woken = false;
      state->overflow_only = false;
      co_return;
    }
    state->waiting_signal = signal_.get();
  }
  // However the wait ends (signalled or cancelled), the caller looks again.
  constexpr auto kAsTuple = asio::experimental::as_tuple(asio::use_awaitable);
  if (resume_on != nullptr) {
    (void)co_await signal_->async_receive(asio::bind_executor(*resume_on, kAsTuple));
  } else {
    (void)co_await signal_->async_receive(kAsTuple);
  }
  detail::RecordChannelState* const still = end_.state();
  if (still == nullptr) co_return;  // released while it waited
  std::lock_guard lock(still->mutex);
  still->woken = false;
  still->overflow_only = false;
  still->waiting_signal = nullptr;
}

asio::awaitable<std::optional<QueuedRecord>> RecordReceiver::Receive() {
  for (;;) {
    Taken taken = TryReceive();
    if (taken.status == TakeStatus::kRecord) co_return std::move(taken.record);
    if (taken.status != TakeStatus::kEmpty) co_return std::nullopt;
    co_await WaitNonEmpty();
  }
}

RecordChannelEnds MakeRecordChannel(const asio::any_io_executor& executor, RecordChannelOptions options) {
  auto state = std::make_shared<detail::RecordChannelState>();
  state->capacity = options.capacity;
  state->gauge = std::move(options.gauge);
  return RecordChannelEnds{RecordSender(state), RecordReceiver(state, executor)};
}

RecordChannelEnds MakeBroadcastChannel(const asio::any_io_executor& executor) { return MakeRecordChannel(executor); }

RecordChannelEnds MakeClientQueue(const asio::any_io_executor& executor, std::size_t capacity,
                                  std::shared_ptr<StreamGauge> gauge) {
  RecordChannelOptions options;
  options.capacity = capacity;
  options.gauge = std::move(gauge);
  return MakeRecordChannel(executor, std::move(options));
}

}  // namespace vantrel
