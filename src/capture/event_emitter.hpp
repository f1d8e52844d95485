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

// A value behind its own mutual-exclusion lock, empty until start-up fills it.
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

// What both producers share on the way to the EventChannel: its sending end (the EventSink),
// the time origin (the StartInstant) and each kind's last-time cell. Built once by the start-up
// sequence; the program's lock order is stated with Capture (capture/capture.hpp).
struct EventPath {
  EventSinkSlot sink;
  StartInstantSlot start;
  LastNanosCell last_frame_nanos{0};
  LastNanosCell last_mouse_nanos{0};
  LastNanosCell last_raw_mouse_nanos{0};

  // Creates the EventChannel, fills the EventSink with its sending end, then reads the clock
  // into the StartInstant, each lock held for its store alone. Returns the receiving end.
  [[nodiscard]] EventReceiver Open();
};

// The one emission sequence both producers run: stamp, build and send one record under the
// EventSink and StartInstant locks. Reports nothing; a failed send drops the record, and the
// last-time cell advances all the same.
void EmitRecord(EventPath& path, std::uint8_t tag, LastNanosCell& last_nanos, std::span<const std::uint8_t> payload);

}  // namespace vantrel
