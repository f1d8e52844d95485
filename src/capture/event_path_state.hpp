#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/event_clock.hpp"
#include "capture/event_path.hpp"
#include "capture/record_ring.hpp"

namespace vantrel::detail {

// One kind's hand-off: its ring and what its producer tells the bridge and other threads. The
// producer's own cells sit on a line of their own, away from the ring's indexes.
struct alignas(64) EventLane {
  explicit EventLane(RecordKind kind_of_lane) : kind(kind_of_lane), ring(kind_of_lane.ring_records) {}

  const RecordKind kind;
  RecordRing ring;
  // While an emit is in flight, from before the producer reads the clock until its record is
  // published or dropped: the path's ticket count as the producer saw it before that read;
  // kIdle otherwise (event_receiver.cpp).
  static constexpr std::uint64_t kIdle = std::numeric_limits<std::uint64_t>::max();
  alignas(64) std::atomic<std::uint64_t> announced_ticket{kIdle};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> last_stamp_nanos{0};
  std::atomic<std::uint64_t> stamped{0};
  // The producer's alone: the stamp its previous sent record carried, and the records dropped
  // since then.
  std::uint64_t last_sent_nanos = 0;
  std::uint32_t dropped_since_sent = 0;
};

enum class PathState : std::uint8_t { kNotOpen, kOpen, kClosed };

struct EventPathState {
  explicit EventPathState(ClockCall clock_call) : clock(clock_call) {}

  const ClockCall clock;
  // Written once by Open before `state` turns kOpen; read by producers only after they saw kOpen.
  MonotonicInstant start{};
  std::atomic<PathState> state{PathState::kNotOpen};
  // Filled while the path is built, before it opens; fixed from then on.
  std::vector<std::unique_ptr<EventLane>> lanes;

  // Taken by every emit after its clock read; what a producer saw of it before its read tells
  // the receiver which records stamped elsewhere its reading cannot precede.
  alignas(64) std::atomic<std::uint64_t> tickets{0};

  // The receiver sleeps on this word while every ring is empty, or while it waits for a busy
  // producer; every wake changes it first.
  alignas(64) std::atomic<std::uint32_t> wake_word{0};
  std::atomic<bool> receiver_waiting{false};

  // Times the receiver held a record back for longer than a millisecond behind a busy producer.
  std::atomic<std::uint64_t> holds_over_1ms{0};

  // The last kKeptDropRuns runs of dropped records, noted by the receiver as the record after
  // each run goes; read by anyone under the mutex.
  mutable std::mutex drop_runs_mutex;
  std::array<DropRun, kKeptDropRuns> drop_runs{};
  std::uint64_t drop_runs_noted = 0;

  // Producer, after publishing: wakes the receiver if it sleeps, so a busy one costs nothing.
  void WakeReceiverIfWaiting() noexcept;
  void WakeReceiver() noexcept;
};

}  // namespace vantrel::detail
