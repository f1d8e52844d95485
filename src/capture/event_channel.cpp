#include "capture/event_channel.hpp"

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

#include "common/word_wait.hpp"

namespace vantrel {

namespace detail {
struct EventChannelState {
  std::mutex mutex;
  std::deque<EventRecord> records;
  int senders = 0;
  bool receiver_alive = true;
  bool receiver_waiting = false;  // set by the receiver before it sleeps, cleared by its waker
  // The receiver sleeps on this word; every wake changes it first. Kept apart from the mutex,
  // which then stays uncontended: a record sent while nobody sleeps costs no system call.
  std::atomic<std::uint32_t> wake_word{0};

  // Under the lock: whether the receiver sleeps and must be woken (once, by this caller).
  bool TakeSleeperLocked() { return std::exchange(receiver_waiting, false); }
  void WakeSleeper() {
    wake_word.fetch_add(1);
    WakeOne(wake_word);
  }
  void WakeReceiverLocked() {
    if (TakeSleeperLocked()) WakeSleeper();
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
    wake = state->TakeSleeperLocked();
  }
  // Only a sleeping receiver costs a wake-up; a busy one finds the record on its next look.
  if (wake) state->WakeSleeper();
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
    const std::uint32_t seen = state->wake_word.load();
    state->receiver_waiting = true;
    lock.unlock();
    // A record sent after the unlock has changed the word, and the wait returns at once.
    WaitWhileEqual(state->wake_word, seen);
    lock.lock();
    state->receiver_waiting = false;  // also after an early return, so no sender wakes in vain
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
