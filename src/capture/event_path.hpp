#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "capture/event_clock.hpp"
#include "capture/record_ring.hpp"
#include "common/event_record.hpp"

namespace vantrel {

// One kind of record: its tag, the length of its payload (what follows the delta), and how many
// records its ring holds while the event bridge falls behind. Each slot is 64 bytes.
struct RecordKind {
  std::uint8_t tag = 0;
  std::size_t payload_size = 0;
  std::size_t ring_records = 0;
};

// 8,192 slots (512 KiB): a second of a mouse polled at 8,000 Hz, well past any stall of the
// bridge short of a hung machine.
inline constexpr RecordKind kMouseKind{kMouseRecordTag, kMousePayloadSize, 8192};
// 1,024 slots (64 KiB): four seconds at 240 frames a second.
inline constexpr RecordKind kFrameKind{kFrameRecordTag, 0, 1024};
// 8,192 slots (512 KiB): Raw Input reports every mouse, so several at 8,000 Hz share it; the same
// second for one of them.
inline constexpr RecordKind kRawMouseKind{kRawMouseRecordTag, kRawMousePayloadSize, 8192};

static_assert(kRecordHeaderSize + kMouseKind.payload_size <= kLongestRecordSize);
static_assert(kRecordHeaderSize + kRawMouseKind.payload_size <= kLongestRecordSize);

// One run of records of a kind dropped at a full ring, as the receiver saw it end: the records
// it could not hand over fell between the kind's records stamped `since_stamp_nanos` (0: none
// before) and `at_stamp_nanos`, the first one sent after them, whose delta spans the run.
struct DropRun {
  std::uint8_t tag = 0;
  std::uint32_t records = 0;
  std::uint64_t since_stamp_nanos = 0;
  std::uint64_t at_stamp_nanos = 0;
  std::int64_t at_unix_ms = 0;  // wall clock when the receiver took that record
};

// The drop runs a path keeps, the most recent ones.
inline constexpr std::size_t kKeptDropRuns = 100;

namespace detail {
struct EventPathState;
struct EventLane;
}  // namespace detail

class EventPath;

// What one emit did with its record.
enum class EmitOutcome {
  kSent,     // in the ring, for the bridge
  kDropped,  // the ring was full: counted, and the next record's delta spans the gap
  kClosed,   // the path is not open, or its receiving end is gone: nothing recorded
  kRefused,  // the payload is not the kind's length: nothing recorded
};

// One kind's producer: the only thread that emits this kind (the input thread for the mouse, the
// render thread for frames, the Raw Input thread for raw reports) hands its records to the bridge
// through a ring of its own.
class EventProducer {
 public:
  // Adds the kind to `path`; only before the path is opened (afterwards the producer stays closed).
  EventProducer(EventPath& path, RecordKind kind);
  EventProducer(const EventProducer&) = delete;
  EventProducer& operator=(const EventProducer&) = delete;

  // Stamps the record with the nanoseconds since the path's start instant, its delta the time
  // since this kind's previous record sent (0 if the clock reads earlier), and puts it in the
  // ring. Never waits for a lock or the bridge, never allocates; from one thread at a time.
  EmitOutcome Emit(std::span<const std::uint8_t> payload) noexcept;

  // Records this kind has dropped because its ring was full; from any thread.
  [[nodiscard]] std::uint64_t Dropped() const noexcept;
  // The stamp of the latest record this kind made, sent or dropped (0 before the first); from
  // any thread. It changes with every record, which is what the hook's watchdog looks for.
  [[nodiscard]] std::uint64_t LastStampNanos() const noexcept;
  // Records this kind has made, sent or dropped; from any thread.
  [[nodiscard]] std::uint64_t Stamped() const noexcept;
  [[nodiscard]] std::uint8_t tag() const noexcept { return tag_; }

 private:
  detail::EventPathState* path_;
  detail::EventLane* lane_;
  std::uint8_t tag_;
};

// The receiving end of the event path: the event bridge's. Move-only; releasing it closes the path
// (producers then record nothing).
class EventReceiver {
 public:
  EventReceiver() = default;
  explicit EventReceiver(std::shared_ptr<detail::EventPathState> state) noexcept;
  EventReceiver(EventReceiver&&) noexcept;
  EventReceiver& operator=(EventReceiver&&) noexcept;
  ~EventReceiver();

  // The next record in the order of the stamps, across kinds. Blocks with no time limit while
  // every ring is empty, and while a producer still busy with an earlier stamp holds the next
  // record back (sleeping after a short spin); empty only once the path is gone and every record
  // has been taken.
  [[nodiscard]] std::optional<StampedRecord> Receive();

  [[nodiscard]] bool valid() const noexcept { return state_ != nullptr; }

 private:
  void Release() noexcept;
  std::shared_ptr<detail::EventPathState> state_;
};

// The capture path from every producer to the event bridge: one ring per kind, the start instant
// every stamp counts from, and whether the path is open. Built once by the start-up sequence;
// producers take no lock on it. Its state outlives it while the receiving end holds it, so the
// bridge ends the careful way: it takes what is left, then reports the end.
class EventPath {
 public:
  explicit EventPath(ClockCall clock = &MonotonicNow);
  EventPath(const EventPath&) = delete;
  EventPath& operator=(const EventPath&) = delete;
  // Closes the path; its producers must have stopped.
  ~EventPath();

  // Reads the clock into the start instant, then opens the path; the receiving end goes to the
  // bridge. Once, before any producer runs; a second call gives an end that is not valid.
  [[nodiscard]] EventReceiver Open();

  // Records of the kind with this tag dropped because its ring was full; from any thread.
  [[nodiscard]] std::uint64_t DroppedRecords(std::uint8_t tag) const noexcept;
  // The last kKeptDropRuns runs of dropped records, oldest first, each listed once the record
  // after it has reached the receiver; from any thread.
  [[nodiscard]] std::vector<DropRun> DropRuns() const;
  // Times the receiver held the next record back for longer than a millisecond behind a
  // producer busy between its clock read and its publish; from any thread.
  [[nodiscard]] std::uint64_t HoldsOver1ms() const noexcept;

  // The nanoseconds since the start instant, as a stamp taken now would read; 0 before the path
  // opens. Any thread.
  [[nodiscard]] std::uint64_t NanosNow() const noexcept;
  // The same reading for a thread that may outlive this EventPath: it shares the path's state.
  [[nodiscard]] std::function<std::uint64_t()> NanosNowReader() const;

  // Whether the path is open and its receiving end still there.
  [[nodiscard]] bool Delivering() const noexcept;

 private:
  friend class EventProducer;
  std::shared_ptr<detail::EventPathState> state_;

 public:
  // One producer per kind; a new kind is one more line here with its RecordKind.
  EventProducer mouse{*this, kMouseKind};
  EventProducer frames{*this, kFrameKind};
  EventProducer raw_mouse{*this, kRawMouseKind};
};

}  // namespace vantrel
