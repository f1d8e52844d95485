#include "capture/event_channel.hpp"

namespace vantrel {

namespace detail {
struct EventChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<EventRecord> records;
  int senders = 0;
  bool receiver_alive = true;
  bool receiver_waiting = false;
};
}  // namespace detail

EventSender::EventSender(std::shared_ptr<detail::EventChannelState> state) noexcept
    : state_(std::move(state)) {
  if (state_) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
}

EventSender& EventSender::operator=(EventSender&& other) noexcept {
  if (this != &other) {
    Release();
    state_ = std::move(other.state_);
  }
  return *this;
}

EventSender::~EventSender() { Release(); }

void EventSender::Release() noexcept {
  if (!state_) return;
  bool wake = false;
  {
    std::lock_guard lock(state_->mutex);
    wake = --state_->senders == 0 && state_->receiver_waiting;
  }
  if (wake) state_->ready.notify_one();
  state_.reset();
}

std::optional<EventRecord> EventSender::Send(EventRecord record) {
  if (!state_) return record;
  bool wake = false;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return record;
    state_->records.push_back(std::move(record));
    wake = state_->receiver_waiting;
  }
  // Only a blocked receiver costs a wake-up; a busy one finds the record on its next look.
  if (wake) state_->ready.notify_one();
  return std::nullopt;
}

EventReceiver::EventReceiver(std::shared_ptr<detail::EventChannelState> state) noexcept
    : state_(std::move(state)) {}

EventReceiver& EventReceiver::operator=(EventReceiver&& other) noexcept {
  if (this != &other) {
    Release();
    state_ = std::move(other.state_);
  }
  return *this;
}

EventReceiver::~EventReceiver() { Release(); }

void EventReceiver::Release() noexcept {
  if (!state_) return;
  std::deque<EventRecord> dropped;
  {
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    dropped.swap(state_->records);
  }
  state_.reset();
}

std::optional<EventRecord> EventReceiver::Receive() {
  if (!state_) return std::nullopt;
  std::unique_lock lock(state_->mutex);
  while (state_->records.empty()) {
    if (state_->senders == 0) return std::nullopt;
    state_->receiver_waiting = true;
    state_->ready.wait(lock);
    state_->receiver_waiting = false;
  }
  EventRecord record = std::move(state_->records.front());
  state_->records.pop_front();
  return record;
}

EventChannelEnds MakeEventChannel() {
  auto state = std::make_shared<detail::EventChannelState>();
  EventChannelEnds ends{EventSender(state), EventReceiver(state)};
  return ends;
}

}  // namespace vantrel
