#include "server/replay_turns.hpp"

#include <algorithm>
#include <utility>

namespace vantrel {

ReplayTurns::Place& ReplayTurns::Place::operator=(Place&& other) noexcept {
  if (this != &other) {
    Leave();
    turns_ = std::move(other.turns_);
    ticket_ = other.ticket_;
    granted_ = std::move(other.granted_);
  }
  return *this;
}

void ReplayTurns::Place::Leave() noexcept {
  if (!turns_) return;
  turns_->Leave(ticket_);
  turns_.reset();
  granted_.reset();
}

ReplayTurns::Place ReplayTurns::Join(RecordWaker waker) {
  Place place;
  place.turns_ = shared_from_this();
  place.granted_ = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  place.ticket_ = next_ticket_++;
  line_.push_back(Waiting{place.ticket_, place.granted_, std::move(waker)});
  GiveTurnsLocked();
  return place;
}

void ReplayTurns::GiveTurnsLocked() {
  while (free_ > 0 && !line_.empty()) {
    --free_;
    line_.front().granted->store(true);
    line_.front().waker.Wake();
    line_.pop_front();
  }
}

void ReplayTurns::Leave(std::uint64_t ticket) noexcept {
  std::lock_guard lock(mutex_);
  // Out of the line means holding a turn: given back.
  const auto waiting = std::find_if(line_.begin(), line_.end(), [ticket](const Waiting& w) { return w.ticket == ticket; });
  if (waiting != line_.end()) {
    line_.erase(waiting);
  } else {
    ++free_;
  }
  GiveTurnsLocked();
}

}  // namespace vantrel
