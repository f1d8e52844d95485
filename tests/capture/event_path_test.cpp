#include "capture/event_path.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "capture/holding_clock.hpp"
#include "capture/thread_cpu_clock.hpp"
#include "common/byte_order.hpp"

namespace vantrel {
namespace {

using std::chrono::nanoseconds;
using namespace testing_support;

// A clock the test sets by hand.
std::atomic<std::int64_t> scripted_nanos{0};
MonotonicInstant ScriptedClock() noexcept { return MonotonicInstant(nanoseconds(scripted_nanos.load())); }

EventRecord WireBytes(const StampedRecord& record) { return EventRecord(record.Bytes().begin(), record.Bytes().end()); }

std::array<std::uint8_t, 4> Numbered(std::uint32_t n) {
  std::array<std::uint8_t, 4> payload{};
  StoreBigEndian32(payload.data(), n);
  return payload;
}

// Each kind's delta counts from its own previous record, the stamps from the one start instant,
// and the records leave in the order of their stamps, not of their emits. A clock reading
// earlier than the kind's previous one (or than the start) stamps like that one, delta 0.
TEST(EventPathTest, RecordsLeaveInStampOrderWithEachKindsDelta) {
  struct Step {
    bool mouse;
    std::int64_t clock_nanos;
  };
  struct Out {
    std::uint8_t tag;
    std::uint64_t stamp_nanos;
    std::uint64_t delta_nanos;
    std::uint8_t first_payload_byte;
  };
  scripted_nanos = 1'000;
  EventPath path(&ScriptedClock);
  EventReceiver receiver = path.Open();
  const std::vector<Step> steps = {
      {false, 2'500},  // a frame stamped after the mouse event emitted next
      {true, 1'700},   {true, 1'600},  // the clock steps back
      {false, 3'500},  {true, 4'000},  {false, 900},  // before the start instant
  };
  std::uint8_t number = 0;
  for (const Step& step : steps) {
    scripted_nanos = step.clock_nanos;
    MousePayload payload{};
    payload[0] = ++number;
    EXPECT_EQ(step.mouse ? path.mouse.Emit(payload) : path.frames.Emit({}), EmitOutcome::kSent);
  }
  const std::vector<Out> expected = {
      {kMouseRecordTag, 700, 700, 2},    {kMouseRecordTag, 700, 0, 3},
      {kFrameRecordTag, 1'500, 1'500, 0}, {kFrameRecordTag, 2'500, 1'000, 0},
      {kFrameRecordTag, 2'500, 0, 0},     {kMouseRecordTag, 3'000, 2'300, 5},
  };
  for (const Out& out : expected) {
    SCOPED_TRACE(out.stamp_nanos);
    const auto record = receiver.Receive();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->stamp_nanos, out.stamp_nanos);
    if (out.tag == kMouseRecordTag) {
      MousePayload payload{};
      payload[0] = out.first_payload_byte;
      EXPECT_EQ(WireBytes(*record), BuildRecord(out.tag, out.delta_nanos, payload));
    } else {
      EXPECT_EQ(WireBytes(*record), BuildFrameRecord(out.delta_nanos));
    }
  }
  EXPECT_EQ(path.mouse.LastStampNanos(), 3'000u);
  EXPECT_EQ(path.frames.LastStampNanos(), 2'500u);
}

// A kind added beside the path's own, with a small ring: full, it drops the newest record and
// counts it, for its kind alone; the next record sent spans the gap, so the kind's deltas still
// add up to its true times.
TEST(EventPathTest, AFullRingDropsTheNewestAndCountsItForItsKind) {
  EventPath path;
  EventProducer small(path, RecordKind{7, 4, 16});
  EventReceiver receiver = path.Open();
  constexpr std::uint32_t kCapacity = 16;
  constexpr std::uint32_t kBeyond = 5;
  std::uint32_t n = 0;
  for (; n < kCapacity; ++n) ASSERT_EQ(small.Emit(Numbered(n)), EmitOutcome::kSent);
  for (; n < kCapacity + kBeyond; ++n) ASSERT_EQ(small.Emit(Numbered(n)), EmitOutcome::kDropped);
  ASSERT_EQ(path.frames.Emit({}), EmitOutcome::kSent);  // other kinds go on
  EXPECT_EQ(small.Dropped(), kBeyond);
  EXPECT_EQ(small.Stamped(), kCapacity + kBeyond);
  EXPECT_EQ(path.DroppedRecords(7), kBeyond);
  EXPECT_EQ(path.DroppedRecords(kFrameRecordTag), 0u);
  EXPECT_EQ(path.DroppedRecords(kMouseRecordTag), 0u);

  std::uint64_t small_time = 0;
  std::uint32_t next = 0;
  for (std::uint32_t taken = 0; taken < kCapacity + 1; ++taken) {
    const auto record = receiver.Receive();
    ASSERT_TRUE(record);
    if (record->bytes[0] != 7) continue;
    small_time += LoadBigEndian64(&record->bytes[kRecordTagSize]);
    EXPECT_EQ(small_time, record->stamp_nanos);
    EXPECT_EQ(LoadBigEndian32(&record->bytes[kRecordHeaderSize]), next++);
  }
  EXPECT_EQ(next, kCapacity);
  ASSERT_EQ(small.Emit(Numbered(99)), EmitOutcome::kSent);
  const auto after = receiver.Receive();
  ASSERT_TRUE(after);
  EXPECT_EQ(small_time + LoadBigEndian64(&after->bytes[kRecordTagSize]), after->stamp_nanos);
  EXPECT_EQ(LoadBigEndian32(&after->bytes[kRecordHeaderSize]), 99u);
  // The run is placed once the record after it has gone: between the kind's last record before
  // it and that one.
  const std::vector<DropRun> runs = path.DropRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].tag, 7);
  EXPECT_EQ(runs[0].records, kBeyond);
  EXPECT_EQ(runs[0].since_stamp_nanos, small_time);
  EXPECT_EQ(runs[0].at_stamp_nanos, after->stamp_nanos);
  EXPECT_GT(runs[0].at_unix_ms, 0);

  // Only the last kKeptDropRuns runs are kept, oldest first.
  for (std::size_t run = 0; run < kKeptDropRuns; ++run) {
    for (std::uint32_t i = 0; i < kCapacity; ++i) ASSERT_EQ(small.Emit(Numbered(i)), EmitOutcome::kSent);
    ASSERT_EQ(small.Emit(Numbered(0)), EmitOutcome::kDropped);
    for (std::uint32_t i = 0; i < kCapacity; ++i) ASSERT_TRUE(receiver.Receive());
    ASSERT_EQ(small.Emit(Numbered(0)), EmitOutcome::kSent);
    ASSERT_TRUE(receiver.Receive());
  }
  const std::vector<DropRun> kept = path.DropRuns();
  ASSERT_EQ(kept.size(), kKeptDropRuns);
  EXPECT_EQ(kept.front().records, 1u);
  EXPECT_GT(kept.front().at_stamp_nanos, runs[0].at_stamp_nanos);
  for (std::size_t i = 1; i < kept.size(); ++i) EXPECT_GE(kept[i].at_stamp_nanos, kept[i - 1].at_stamp_nanos);
}

// What records nothing, and costs no drop: a path not yet open, one whose receiving end is
// gone, a kind added after the path opened, a payload of another length.
TEST(EventPathTest, AClosedPathOrAMalformedPayloadRecordsNothing) {
  struct Case {
    const char* name;
    bool open;
    bool release_receiver;
    bool late_kind;
    std::size_t payload_size;
    EmitOutcome outcome;
  };
  const Case cases[] = {
      {"not open", false, false, false, 4, EmitOutcome::kClosed},
      {"receiver gone", true, true, false, 4, EmitOutcome::kClosed},
      {"kind added after opening", true, false, true, 4, EmitOutcome::kClosed},
      {"payload too short", true, false, false, 3, EmitOutcome::kRefused},
      {"payload too long", true, false, false, 5, EmitOutcome::kRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventPath path;
    auto early = std::make_unique<EventProducer>(path, RecordKind{7, 4, 16});
    EventReceiver receiver = c.open ? path.Open() : EventReceiver{};
    if (c.release_receiver) { EventReceiver gone = std::move(receiver); }
    auto late = c.late_kind ? std::make_unique<EventProducer>(path, RecordKind{8, 4, 16}) : nullptr;
    EventProducer& producer = c.late_kind ? *late : *early;
    const std::vector<std::uint8_t> payload(c.payload_size, 0xAB);
    EXPECT_EQ(producer.Emit(payload), c.outcome);
    EXPECT_EQ(producer.LastStampNanos(), 0u);
    EXPECT_EQ(producer.Dropped(), 0u);
    EXPECT_EQ(producer.Stamped(), 0u);
    EXPECT_EQ(path.Delivering(), c.open && !c.release_receiver);
  }
}

// The frames producer held for 200 ms just after its clock read, its record not yet published
// (a render thread preempted there). The mouse records stamped before it began go on through the
// receiver during the hold; those stamped after its reading wait for its frame, which still
// leaves first; the receiver sleeps meanwhile (a spinning one would use the whole 200 ms of
// processor time), and the hold is counted. The mouse producer's emits return at once throughout.
TEST(EventPathTest, AProducerHeldMidEmitHoldsBackOnlyLaterRecordsAndTheReceiverSleeps) {
  CloseClockGate();
  auto path = std::make_unique<EventPath>(&HoldingClock);
  EventReceiver receiver = path->Open();
  constexpr int kBefore = 3;
  constexpr int kDuring = 3;
  for (int i = 0; i < kBefore; ++i) ASSERT_EQ(path->mouse.Emit(MousePayload{}), EmitOutcome::kSent);
  std::thread render([&] {
    hold_in_clock = true;
    EXPECT_EQ(path->frames.Emit({}), EmitOutcome::kSent);
  });
  WaitUntilHeldInClock();
  for (int i = 0; i < kDuring; ++i) ASSERT_EQ(path->mouse.Emit(MousePayload{}), EmitOutcome::kSent);

  std::atomic<const ThreadCpuClock*> bridge_clock{nullptr};
  std::atomic<int> taken{0};
  std::vector<StampedRecord> received;
  std::thread bridge([&] {
    const ThreadCpuClock clock;
    bridge_clock = &clock;
    for (int i = 0; i < kBefore + 1 + kDuring; ++i) {
      const auto record = receiver.Receive();
      if (!record) break;
      received.push_back(*record);
      ++taken;
    }
    // The clock lives until the test has read it.
    while (bridge_clock.load() != nullptr) std::this_thread::yield();
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((taken.load() < kBefore || bridge_clock.load() == nullptr) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(taken.load(), kBefore);
  const std::chrono::nanoseconds used_before = bridge_clock.load()->Used();
  // The hold itself, not a wait for a condition.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const std::chrono::nanoseconds used_during = bridge_clock.load()->Used() - used_before;
  EXPECT_EQ(taken.load(), kBefore);
  EXPECT_LT(used_during, std::chrono::milliseconds(20));
  OpenClockGate();
  render.join();
  while (taken.load() < kBefore + 1 + kDuring && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  bridge_clock = nullptr;
  bridge.join();

  std::vector<std::uint8_t> tags;
  std::uint64_t previous_stamp = 0;
  for (const StampedRecord& record : received) {
    tags.push_back(record.bytes[0]);
    EXPECT_GE(record.stamp_nanos, previous_stamp);
    previous_stamp = record.stamp_nanos;
  }
  EXPECT_EQ(tags, (std::vector<std::uint8_t>{kMouseRecordTag, kMouseRecordTag, kMouseRecordTag, kFrameRecordTag,
                                             kMouseRecordTag, kMouseRecordTag, kMouseRecordTag}));
  EXPECT_EQ(path->HoldsOver1ms(), 1u);
}

// Three producers, two fast and one at a frame rate, while the receiver is slowed and then stops
// for 400 ms: every record leaves in stamp order across kinds, each kind's deltas are its stamps'
// differences, every record is either received or counted as dropped (and dropped only while its
// ring held a whole ring of records not yet taken), and no emit waits for the receiver.
TEST(EventPathTest, ThreeProducersAgainstASlowAndPausedReceiver) {
  struct Producer {
    EventProducer* producer;
    std::uint32_t records;
    std::uint32_t per_millisecond;  // 0: one record every 4 ms
    std::size_t capacity;
    std::size_t payload_size;  // numbered in its first four bytes, when it has them
  };
  auto path = std::make_unique<EventPath>();
  EventReceiver receiver = path->Open();
  const std::array<Producer, 3> producers = {
      Producer{&path->mouse, 24'000, 16, kMouseKind.ring_records, kMousePayloadSize},
      Producer{&path->raw_mouse, 24'000, 16, kRawMouseKind.ring_records, kRawMousePayloadSize}, Producer{&path->frames, 375, 0, kFrameKind.ring_records, 0}};
  auto index_of = [](std::uint8_t tag) { return tag == kMouseRecordTag ? 0 : tag == 5 ? 1 : 2; };

  std::array<std::atomic<std::uint64_t>, 3> taken{};
  std::array<std::uint64_t, 3> sent{};
  std::array<std::uint64_t, 3> dropped{};
  std::array<std::int64_t, 3> longest_emit_nanos{};
  std::array<int, 3> early_drops{};
  std::vector<std::thread> threads;
  for (std::size_t p = 0; p < producers.size(); ++p) {
    threads.emplace_back([&, p] {
      const Producer& producer = producers[p];
      const auto start = std::chrono::steady_clock::now();
      for (std::uint32_t n = 0; n < producer.records; ++n) {
        // Paced on absolute deadlines, as the devices are: a late batch is made up at once.
        if (producer.per_millisecond == 0 || n % producer.per_millisecond == 0) {
          const auto due = producer.per_millisecond == 0 ? std::chrono::milliseconds(4 * n)
                                                         : std::chrono::milliseconds(n / producer.per_millisecond);
          std::this_thread::sleep_until(start + due);
        }
        const std::uint64_t taken_before = taken[p].load();
        const auto began = std::chrono::steady_clock::now();
        MousePayload payload{};
        StoreBigEndian32(payload.data(), n);
        const EmitOutcome outcome = producer.producer->Emit(std::span(payload.data(), producer.payload_size));
        const auto took = std::chrono::steady_clock::now() - began;
        longest_emit_nanos[p] = std::max<std::int64_t>(longest_emit_nanos[p], nanoseconds(took).count());
        if (outcome == EmitOutcome::kSent) {
          ++sent[p];
        } else {
          ASSERT_EQ(outcome, EmitOutcome::kDropped);
          ++dropped[p];
          if (sent[p] - taken_before < producer.capacity) ++early_drops[p];
        }
      }
    });
  }

  std::vector<StampedRecord> received;
  received.reserve(50'000);
  std::thread bridge([&] {
    bool paused = false;
    while (std::optional<StampedRecord> record = receiver.Receive()) {
      received.push_back(*record);
      ++taken[index_of(record->bytes[0])];
      if (received.size() % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
      if (!paused && received.size() == 4'000) {
        paused = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
      }
    }
  });
  for (std::thread& thread : threads) thread.join();
  const std::array<std::uint64_t, 3> counted = {path->mouse.Dropped(), path->raw_mouse.Dropped(), path->frames.Dropped()};
  path.reset();  // the receiver takes what is left, then ends
  bridge.join();

  std::array<std::uint64_t, 3> last_stamp{};
  std::array<std::uint32_t, 3> next_number{};
  std::array<std::uint64_t, 3> received_of{};
  std::uint64_t previous_stamp = 0;
  for (const StampedRecord& record : received) {
    const int p = index_of(record.bytes[0]);
    ASSERT_GE(record.stamp_nanos, previous_stamp);
    previous_stamp = record.stamp_nanos;
    ASSERT_EQ(LoadBigEndian64(&record.bytes[kRecordTagSize]), record.stamp_nanos - last_stamp[p]);
    last_stamp[p] = record.stamp_nanos;
    if (producers[p].payload_size != 0) {
      const std::uint32_t number = LoadBigEndian32(&record.bytes[kRecordHeaderSize]);
      ASSERT_GE(number, next_number[p]);
      next_number[p] = number + 1;
    }
    ++received_of[p];
  }
  for (std::size_t p = 0; p < producers.size(); ++p) {
    SCOPED_TRACE(p);
    EXPECT_EQ(received_of[p], sent[p]);
    EXPECT_EQ(sent[p] + dropped[p], producers[p].records);
    EXPECT_EQ(counted[p], dropped[p]);
    EXPECT_EQ(early_drops[p], 0);
    // The receiver stopped for 400 ms; no emit came anywhere near waiting for it.
    EXPECT_LT(longest_emit_nanos[p], nanoseconds(std::chrono::milliseconds(100)).count());
  }
}

}  // namespace
}  // namespace vantrel
