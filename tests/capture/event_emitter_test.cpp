#include "capture/event_emitter.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

#include "common/byte_order.hpp"

namespace vantrel {
namespace {

// Each test owns its event path; the process-wide one is left to the program.
class EmitterTest : public ::testing::Test {
 protected:
  EmitterTest() : receiver_(path_.Open()) {}

  void EmitFrame() { EmitRecord(path_, kFrameRecordTag, frame_nanos_, {}); }
  void EmitMouse() {
    const std::array<std::uint8_t, kMousePayloadSize> payload{0xAB};
    EmitRecord(path_, kMouseRecordTag, mouse_nanos_, payload);
  }
  static std::uint64_t DeltaOf(const EventRecord& record) { return LoadBigEndian64(&record[1]); }

  EventPath path_;
  EventReceiver receiver_;
  LastNanosCell& frame_nanos_ = path_.last_frame_nanos;
  LastNanosCell& mouse_nanos_ = path_.last_mouse_nanos;
};

TEST_F(EmitterTest, FirstRecordOfEachKindCarriesTheTimeSinceStart) {
  EmitFrame();
  const std::uint64_t frame_at = frame_nanos_.load();
  EmitMouse();
  const auto frame = receiver_.Receive();
  const auto mouse = receiver_.Receive();
  ASSERT_TRUE(frame && mouse);
  EXPECT_EQ(frame->size(), kFrameRecordSize);
  EXPECT_EQ((*frame)[0], kFrameRecordTag);
  EXPECT_EQ(DeltaOf(*frame), frame_at);
  EXPECT_GT(frame_at, 0u);
  EXPECT_EQ(mouse->size(), kMouseRecordSize);
  EXPECT_EQ((*mouse)[0], kMouseRecordTag);
  EXPECT_EQ(DeltaOf(*mouse), mouse_nanos_.load());
  EXPECT_GE(mouse_nanos_.load(), frame_at);
  EXPECT_EQ((*mouse)[kRecordHeaderSize], 0xAB);
}

TEST_F(EmitterTest, LaterDeltasAreDifferencesOfTheCell) {
  EmitFrame();
  const std::uint64_t first = frame_nanos_.load();
  EmitFrame();
  const std::uint64_t second = frame_nanos_.load();
  (void)receiver_.Receive();
  EXPECT_EQ(DeltaOf(*receiver_.Receive()), second - first);
}

TEST_F(EmitterTest, ClockBehindTheCellSaturatesToZero) {
  frame_nanos_ = UINT64_MAX;
  EmitFrame();
  EXPECT_EQ(DeltaOf(*receiver_.Receive()), 0u);
  EXPECT_LT(frame_nanos_.load(), UINT64_MAX);  // the cell holds the current reading again
}

TEST_F(EmitterTest, EmptySinkOrStartEmitsNothingAndKeepsTheCell) {
  frame_nanos_ = 42;
  const auto start = path_.start.Take();
  EmitFrame();  // no StartInstant
  path_.start.Store(*start);
  auto sender = path_.sink.Take();
  EmitFrame();  // no EventSink
  EXPECT_EQ(frame_nanos_.load(), 42u);
  { EventSender gone = std::move(*sender); }
  EXPECT_FALSE(receiver_.Receive().has_value());  // nothing was sent before the sender went
}

TEST_F(EmitterTest, RecordsEmittedBeforeAnyReaderAreAllDeliveredInOrder) {
  for (int i = 0; i < 1000; ++i) (i % 3 == 0) ? EmitMouse() : EmitFrame();
  for (int i = 0; i < 1000; ++i) {
    const auto record = receiver_.Receive();
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)[0], i % 3 == 0 ? kMouseRecordTag : kFrameRecordTag);
  }
}

TEST_F(EmitterTest, WithTheReceiverGoneEverySendFailsAndTheCellsStillAdvance) {
  { EventReceiver gone = std::move(receiver_); }
  std::uint64_t previous_frame = 0;
  std::uint64_t previous_mouse = 0;
  for (int i = 0; i < 100; ++i) {
    EmitFrame();
    EmitMouse();
    EXPECT_GE(frame_nanos_.load(), previous_frame);
    EXPECT_GE(mouse_nanos_.load(), previous_mouse);
    previous_frame = frame_nanos_.load();
    previous_mouse = mouse_nanos_.load();
  }
  EXPECT_GT(previous_frame, 0u);
  EXPECT_GT(previous_mouse, 0u);
}

TEST_F(EmitterTest, TwoProducersGiveAMergedStreamWhoseTimesNeverGoBackwards) {
  constexpr int kPerProducer = 20'000;
  std::atomic<bool> go{false};
  auto produce = [&](bool mouse) {
    while (!go.load()) {
    }
    for (int i = 0; i < kPerProducer; ++i) mouse ? EmitMouse() : EmitFrame();
  };
  std::thread frames(produce, false);
  std::thread mice(produce, true);
  std::uint64_t frame_time = 0;
  std::uint64_t mouse_time = 0;
  std::uint64_t merged_time = 0;
  go = true;
  for (int i = 0; i < 2 * kPerProducer; ++i) {
    const auto record = receiver_.Receive();
    ASSERT_TRUE(record);
    // Each kind's deltas add up to its absolute time; across kinds the stream is in capture order.
    std::uint64_t& kind_time = (*record)[0] == kMouseRecordTag ? mouse_time : frame_time;
    kind_time += DeltaOf(*record);
    ASSERT_GE(kind_time, merged_time) << "record " << i;
    merged_time = kind_time;
  }
  frames.join();
  mice.join();
  EXPECT_EQ(frame_time, frame_nanos_.load());
  EXPECT_EQ(mouse_time, mouse_nanos_.load());
}

}  // namespace
}  // namespace vantrel
