#include "capture/event_channel.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

namespace vantrel {

namespace detail {
struct EventChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<EventRecord> records;
  int senders = 0;
  bool receiver_alive = true;
  bool receiver_waiting = false;

  void WakeReceiverLocked() {
    if (receiver_waiting) ready.notify_one();
  }
  std::deque<EventRecord> TakeAllLocked() { return std::exchange(records, {}); }
};
}  // namespace detail

EventSender::EventSender(std::shared_ptr<detail::EventChannelState> state) noexcept : end_(std::move(state)) {}
EventSender::EventSender(EventSender&&) noexcept = default;
EventSender& EventSender::operator=(EventSender&&) noexcept = default;
EventSender::~EventSender() = default;

std::optional<EventRecord> EventSender::Send(EventRecord record) {
  detail::EventChannelState* const state = end_.state();
  if (state == nullptr) return record;
  bool wake = false;
  {
    std::lock_guard lock(state->mutex);
    if (!state->receiver_alive) return record;
    state->records.push_back(std::move(record));
    wake = state->receiver_waiting;
  }
  // Only a blocked receiver costs a wake-up; a busy one finds the record on its next look.
  if (wake) state->ready.notify_one();
  return std::nullopt;
}

EventReceiver::EventReceiver(std::shared_ptr<detail::EventChannelState> state) noexcept : end_(std::move(state)) {}
EventReceiver::EventReceiver(EventReceiver&&) noexcept = default;
EventReceiver& EventReceiver::operator=(EventReceiver&&) noexcept = default;
EventReceiver::~EventReceiver() = default;

std::optional<EventRecord> EventReceiver::Receive() {
  detail::EventChannelState* const state = end_.state();
  if (state == nullptr) return std::nullopt;
  std::unique_lock lock(state->mutex);
  while (state->records.empty()) {
    if (state->senders == 0) return std::nullopt;
    state->receiver_waiting = true;
    state->ready.wait(lock);
    state->receiver_waiting = false;
  }
  EventRecord record = std::move(state->records.front());
  state->records.pop_front();
  return record;
}

EventChannelEnds MakeEventChannel() {
  auto state = std::make_shared<detail::EventChannelState>();
  return EventChannelEnds{EventSender(state), EventReceiver(state)};
}

}  // namespace vantrel
