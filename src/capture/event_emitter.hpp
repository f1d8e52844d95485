#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <utility>

#include "capture/event_channel.hpp"
#include "capture/event_clock.hpp"

namespace vantrel {

// A process-wide value behind its own mutual-exclusion lock, empty until start-up fills it.
template <typename T>
struct LockedSlot {
  std::mutex mutex;
  std::optional<T> value;

  void Store(T new_value) {
    std::lock_guard lock(mutex);
    value = std::move(new_value);
  }
  // Empties the slot, handing back what it held.
  std::optional<T> Take() {
    std::lock_guard lock(mutex);
    return std::exchange(value, std::nullopt);
  }
};

using EventSinkSlot = LockedSlot<EventSender>;
using StartInstantSlot = LockedSlot<MonotonicInstant>;
using LastNanosCell = std::atomic<std::uint64_t>;

// Process-wide state of the event path. Lock order: EventSink, then StartInstant.
extern EventSinkSlot EventSink;
extern StartInstantSlot StartInstant;
extern LastNanosCell LastFrameNanos;
extern LastNanosCell LastMouseNanos;

// The one emission sequence both producers run: stamp, build and send one record
// under the EventSink and StartInstant locks. Reports nothing; a failed send drops the
// record, and the last-time cell advances all the same.
void EmitRecord(std::uint8_t tag, LastNanosCell& last_nanos, std::span<const std::uint8_t> payload);

// The same sequence on explicit state, for callers (and tests) that own their own.
void EmitRecordTo(EventSinkSlot& sink, StartInstantSlot& start, std::uint8_t tag,
                  LastNanosCell& last_nanos, std::span<const std::uint8_t> payload);

}  // namespace vantrel
