#include "server/record_channel.hpp"

#include <deque>
#include <mutex>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace vantrel {

namespace detail {

struct RecordChannelState {
  std::mutex mutex;
  std::deque<EventRecord> records;
  std::size_t capacity = kUnboundedRecords;
  std::function<void()> on_overflow;
  std::shared_ptr<StreamGauge> gauge;
  int senders = 0;
  bool receiver_alive = true;
  std::atomic<bool> overflowed{false};
  bool counted_deep = false;
  // The receiver's doorbell while the receiver waits on it; null otherwise.
  asio::steady_timer* waiting_doorbell = nullptr;

  bool ReadyLocked() const { return !records.empty() || senders == 0 || overflowed.load(); }

  void RingLocked() {
    if (waiting_doorbell == nullptr) return;
    waiting_doorbell->cancel();
    waiting_doorbell = nullptr;
  }

  void UpdateGaugeLocked() {
    if (!gauge) return;
    const bool deep = receiver_alive && !overflowed.load() && records.size() > StreamGauge::kDeepQueueRecords;
    if (deep == counted_deep) return;
    counted_deep = deep;
    gauge->deep_queues.fetch_add(deep ? 1 : -1);
  }
};

}  // namespace detail

RecordSender::RecordSender(std::shared_ptr<detail::RecordChannelState> state) noexcept : state_(std::move(state)) {
  if (state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
}

RecordSender& RecordSender::operator=(RecordSender&& other) noexcept {
  if (this != &other) {
    Release();
    state_ = std::move(other.state_);
  }
  return *this;
}

RecordSender::~RecordSender() { Release(); }

void RecordSender::Release() noexcept {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    // The last sender gone closes the channel: a waiting receiver must see it.
    if (--state_->senders == 0) state_->RingLocked();
  }
  state_.reset();
}

std::optional<EventRecord> RecordSender::Send(EventRecord record) {
  if (!state_) return record;
  std::function<void()> on_overflow;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive || state_->overflowed.load()) return record;
    if (state_->records.size() < state_->capacity) {
      state_->records.push_back(std::move(record));
      state_->UpdateGaugeLocked();
      state_->RingLocked();
      return std::nullopt;
    }
    state_->overflowed.store(true);
    state_->UpdateGaugeLocked();
    state_->RingLocked();
    on_overflow = std::move(state_->on_overflow);
  }
  if (on_overflow) on_overflow();
  return record;
}

RecordReceiver::RecordReceiver(std::shared_ptr<detail::RecordChannelState> state,
                               const asio::any_io_executor& executor)
    : state_(std::move(state)),
      doorbell_(std::make_unique<asio::steady_timer>(executor, asio::steady_timer::time_point::max())) {}

RecordReceiver& RecordReceiver::operator=(RecordReceiver&& other) noexcept {
  if (this != &other) {
    Release();
    state_ = std::move(other.state_);
    doorbell_ = std::move(other.doorbell_);
  }
  return *this;
}

RecordReceiver::~RecordReceiver() { Release(); }

void RecordReceiver::Release() noexcept {
  if (!state_) return;
  std::deque<EventRecord> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->waiting_doorbell = nullptr;
    dropped.swap(state_->records);
    state_->UpdateGaugeLocked();
  }
  state_.reset();
  doorbell_.reset();
}

bool RecordReceiver::Overflowed() const noexcept { return state_ && state_->overflowed.load(); }

Taken RecordReceiver::TryReceive() {
  if (!state_) return {TakeStatus::kClosed, {}};
  std::lock_guard lock(state_->mutex);
  if (state_->overflowed.load()) return {TakeStatus::kOverflowed, {}};
  if (state_->records.empty()) return {state_->senders == 0 ? TakeStatus::kClosed : TakeStatus::kEmpty, {}};
  Taken taken{TakeStatus::kRecord, std::move(state_->records.front())};
  state_->records.pop_front();
  state_->UpdateGaugeLocked();
  return taken;
}

asio::awaitable<void> RecordReceiver::WaitNonEmpty() {
  if (!state_) co_return;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->ReadyLocked()) co_return;
  }
  auto initiation = [state = state_, doorbell = doorbell_.get()](auto handler) {
    auto executor = asio::get_associated_executor(handler, doorbell->get_executor());
    auto slot = asio::get_associated_cancellation_slot(handler);
    std::unique_lock lock(state->mutex);
    if (state->ReadyLocked()) {
      lock.unlock();
      asio::post(executor, std::move(handler));
      return;
    }
    state->waiting_doorbell = doorbell;
    // Cancelling the wait rings the doorbell under the channel's lock, so that the timer is
    // only ever touched under that lock.
    if (slot.is_connected()) {
      slot.assign([state](asio::cancellation_type) {
        std::lock_guard cancel_lock(state->mutex);
        state->RingLocked();
      });
    }
    doorbell->async_wait(asio::bind_executor(
        executor, [handler = std::move(handler)](const std::error_code&) mutable { std::move(handler)(); }));
  };
  co_await asio::async_initiate<const asio::use_awaitable_t<>&, void()>(std::move(initiation), asio::use_awaitable);
}

asio::awaitable<std::optional<EventRecord>> RecordReceiver::Receive() {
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
  state->on_overflow = std::move(options.on_overflow);
  state->gauge = std::move(options.gauge);
  return RecordChannelEnds{RecordSender(state), RecordReceiver(state, executor)};
}

RecordChannelEnds MakeBroadcastChannel(const asio::any_io_executor& executor) { return MakeRecordChannel(executor); }

RecordChannelEnds MakeClientQueue(const asio::any_io_executor& executor, std::size_t capacity,
                                  std::function<void()> on_overflow, std::shared_ptr<StreamGauge> gauge) {
  return MakeRecordChannel(executor, RecordChannelOptions{capacity, std::move(on_overflow), std::move(gauge)});
}

}  // namespace vantrel
