#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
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
  // Set from before the producer reads the clock until its record is published or dropped.
  alignas(64) std::atomic<bool> busy{false};
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> last_stamp_nanos{0};
  std::atomic<std::uint64_t> stamped{0};
  // The producer's alone: the stamp its previous sent record carried.
  std::uint64_t last_sent_nanos = 0;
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

  // The receiver sleeps on this word while every ring is empty; every wake changes it first.
  alignas(64) std::atomic<std::uint32_t> wake_word{0};
  std::atomic<bool> receiver_waiting{false};

  // Producer, after publishing: wakes the receiver if it sleeps, so a busy one costs nothing.
  void WakeReceiverIfWaiting() noexcept;
  void WakeReceiver() noexcept;
};

}  // namespace vantrel::detail
