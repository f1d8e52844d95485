#include "capture/event_path.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <limits>
#include <mutex>

#include "capture/event_path_state.hpp"
#include "common/byte_order.hpp"
#include "common/word_wait.hpp"

namespace vantrel {

namespace detail {

void EventPathState::WakeReceiverIfWaiting() noexcept {
  // Pairs with the receiver's fence between announcing its sleep and its last look at the rings:
  // either it sees the record just published, or this sees it waiting.
  std::atomic_thread_fence(std::memory_order_seq_cst);
  if (!receiver_waiting.load(std::memory_order_relaxed)) return;
  // Only one of the producers that find it waiting pays for the wake-up.
  if (receiver_waiting.exchange(false, std::memory_order_acq_rel)) WakeReceiver();
}

void EventPathState::WakeReceiver() noexcept {
  wake_word.fetch_add(1, std::memory_order_release);
  WakeOne(wake_word);
}

}  // namespace detail

using detail::EventLane;
using detail::PathState;

EventPath::EventPath(ClockCall clock) : state_(std::make_shared<detail::EventPathState>(clock)) {}

EventPath::~EventPath() {
  state_->state.store(PathState::kClosed, std::memory_order_seq_cst);
  state_->WakeReceiver();
}

EventReceiver EventPath::Open() {
  if (state_->state.load(std::memory_order_relaxed) != PathState::kNotOpen) return EventReceiver{};
  state_->start = state_->clock();
  // Publishes the start instant: a producer reads it only after it has seen the path open.
  state_->state.store(PathState::kOpen, std::memory_order_release);
  return EventReceiver(state_);
}

std::uint64_t EventPath::DroppedRecords(std::uint8_t tag) const noexcept {
  std::uint64_t dropped = 0;
  for (const auto& lane : state_->lanes) {
    if (lane->kind.tag == tag) dropped += lane->dropped.load(std::memory_order_relaxed);
  }
  return dropped;
}

std::vector<DropRun> EventPath::DropRuns() const {
  const detail::EventPathState& path = *state_;
  std::lock_guard lock(path.drop_runs_mutex);
  const std::uint64_t kept = std::min<std::uint64_t>(path.drop_runs_noted, kKeptDropRuns);
  std::vector<DropRun> runs;
  runs.reserve(kept);
  for (std::uint64_t n = path.drop_runs_noted - kept; n < path.drop_runs_noted; ++n) {
    runs.push_back(path.drop_runs[n % kKeptDropRuns]);
  }
  return runs;
}

std::uint64_t EventPath::HoldsOver1ms() const noexcept { return state_->holds_over_1ms.load(std::memory_order_relaxed); }

bool EventPath::Delivering() const noexcept { return state_->state.load(std::memory_order_acquire) == PathState::kOpen; }

EventProducer::EventProducer(EventPath& path, RecordKind kind)
    : path_(path.state_.get()), lane_(nullptr), tag_(kind.tag) {
  if (path_->state.load(std::memory_order_relaxed) != PathState::kNotOpen) return;
  lane_ = path_->lanes.emplace_back(std::make_unique<EventLane>(kind)).get();
}

EmitOutcome EventProducer::Emit(std::span<const std::uint8_t> payload) noexcept {
  if (lane_ == nullptr) return EmitOutcome::kClosed;
  EventLane& lane = *lane_;
  if (payload.size() != lane.kind.payload_size) return EmitOutcome::kRefused;
  if (path_->state.load(std::memory_order_acquire) != PathState::kOpen) return EmitOutcome::kClosed;

  // Announced before the clock is read, and the fence keeps the read after the announcement is
  // visible to the bridge (event_receiver.cpp): a bridge that finds this lane idle and empty
  // knows that whatever it emits next is stamped later than that look, and one that finds it
  // busy knows that its reading follows every record ticketed before `seen`.
  const std::uint64_t seen = path_->tickets.load(std::memory_order_seq_cst);
  lane.announced_ticket.store(seen, std::memory_order_seq_cst);
  std::atomic_thread_fence(std::memory_order_seq_cst);
  const std::uint64_t reading = NanosBetween(path_->start, path_->clock());
  // Never earlier than this kind's previous stamp, so the ring stays in stamp order and no delta
  // is negative even on a clock that steps back. Published before the record: meanwhile the
  // bridge lets records of other kinds stamped up to it go.
  const std::uint64_t stamp = std::max(reading, lane.last_stamp_nanos.load(std::memory_order_relaxed));
  lane.last_stamp_nanos.store(stamp, std::memory_order_release);
  const std::uint64_t ticket = path_->tickets.fetch_add(1, std::memory_order_seq_cst);
  // One writer: a plain increment, no locked instruction.
  lane.stamped.store(lane.stamped.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);

  EmitOutcome outcome = EmitOutcome::kDropped;
  if (StampedRecord* slot = lane.ring.Claim()) {
    slot->stamp_nanos = stamp;
    slot->ticket = ticket;
    slot->dropped_before = lane.dropped_since_sent;
    slot->size = static_cast<std::uint8_t>(kRecordHeaderSize + payload.size());
    slot->bytes[0] = lane.kind.tag;
    StoreBigEndian64(&slot->bytes[kRecordTagSize], stamp - lane.last_sent_nanos);
    std::copy(payload.begin(), payload.end(), slot->bytes.begin() + kRecordHeaderSize);
    lane.ring.Publish();
    lane.last_sent_nanos = stamp;
    lane.dropped_since_sent = 0;
    outcome = EmitOutcome::kSent;
  } else {
    // The newest record goes: the bridge has fallen a whole ring behind. The next record sent
    // says how many went before it, so the run can be placed.
    lane.dropped.fetch_add(1, std::memory_order_relaxed);
    if (lane.dropped_since_sent != std::numeric_limits<std::uint32_t>::max()) ++lane.dropped_since_sent;
  }
  lane.announced_ticket.store(EventLane::kIdle, std::memory_order_release);
  if (outcome == EmitOutcome::kSent) path_->WakeReceiverIfWaiting();
  return outcome;
}

std::uint64_t EventProducer::Dropped() const noexcept {
  return lane_ == nullptr ? 0 : lane_->dropped.load(std::memory_order_relaxed);
}

std::uint64_t EventProducer::Stamped() const noexcept {
  return lane_ == nullptr ? 0 : lane_->stamped.load(std::memory_order_relaxed);
}

namespace {
std::uint64_t NanosSinceStart(const detail::EventPathState& state) noexcept {
  // The start instant is written before the path opens and never after.
  if (state.state.load(std::memory_order_acquire) == detail::PathState::kNotOpen) return 0;
  return NanosBetween(state.start, state.clock());
}
}  // namespace

std::uint64_t EventPath::NanosNow() const noexcept { return NanosSinceStart(*state_); }

std::function<std::uint64_t()> EventPath::NanosNowReader() const {
  return [state = state_] { return NanosSinceStart(*state); };
}

std::uint64_t EventProducer::LastStampNanos() const noexcept {
  return lane_ == nullptr ? 0 : lane_->last_stamp_nanos.load(std::memory_order_relaxed);
}

}  // namespace vantrel
