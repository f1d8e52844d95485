#include "bridge/event_bridge.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "common/refusing_thread_starter.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace vantrel {
namespace {

using testing_support::RefuseThread;

// A mouse payload whose first byte numbers the record.
MousePayload Numbered(std::uint8_t n) {
  MousePayload payload{};
  payload[0] = n;
  return payload;
}

TEST(EventBridgeTest, ForwardsRecordsEmittedBeforeAndAfterItStartsInOrderAndUnchanged) {
  asio::io_context io;
  auto path = std::make_unique<EventPath>();
  EventReceiver events = path->Open();
  auto [broadcast_sender, broadcast_receiver] = MakeBroadcastChannel(io.get_executor());
  std::vector<std::uint64_t> stamps;
  for (std::uint8_t i = 0; i < 50; ++i) {
    ASSERT_EQ(path->mouse.Emit(Numbered(i)), EmitOutcome::kSent);
    stamps.push_back(path->mouse.LastStampNanos());
  }
  ASSERT_TRUE(StartEventBridge(std::move(events), std::move(broadcast_sender)));
  for (std::uint8_t i = 50; i < 100; ++i) {
    ASSERT_EQ(path->mouse.Emit(Numbered(i)), EmitOutcome::kSent);
    stamps.push_back(path->mouse.LastStampNanos());
  }
  // The path gone, the bridge takes what is left and ends, closing the BroadcastChannel.
  path.reset();

  std::vector<EventRecord> received;
  asio::co_spawn(
      io,
      [&receiver = broadcast_receiver, &received]() -> asio::awaitable<void> {
        while (std::optional<QueuedRecord> record = co_await receiver.Receive()) received.push_back(record->ToEventRecord());
      },
      asio::detached);
  io.run();
  ASSERT_EQ(received.size(), 100u);
  for (std::uint8_t i = 0; i < 100; ++i) {
    const std::uint64_t delta = stamps[i] - (i == 0 ? 0 : stamps[i - 1]);
    EXPECT_EQ(received[i], BuildRecord(kMouseRecordTag, delta, Numbered(i)));
  }
}

TEST(EventBridgeTest, KeepsDrainingThePathOnceTheBroadcasterIsGone) {
  asio::io_context io;
  auto path = std::make_unique<EventPath>();
  auto [broadcast_sender, broadcast_receiver] = MakeBroadcastChannel(io.get_executor());
  broadcast_receiver.Release();
  std::thread bridge(EventBridgeBody, path->Open(), std::move(broadcast_sender));
  // Twice the ring: only a bridge that goes on taking records makes room for all of them.
  for (std::size_t i = 0; i < 2 * kMouseKind.ring_records; ++i) {
    while (path->mouse.Emit(Numbered(1)) == EmitOutcome::kDropped) std::this_thread::yield();
  }
  path.reset();
  bridge.join();
}

TEST(EventBridgeTest, ThreadThatCannotStartClosesThePath) {
  asio::io_context io;
  EventPath path;
  auto [broadcast_sender, broadcast_receiver] = MakeBroadcastChannel(io.get_executor());
  const bool started = StartEventBridge(path.Open(), std::move(broadcast_sender), &RefuseThread);
  EXPECT_FALSE(started);
  EXPECT_EQ(path.frames.Emit({}), EmitOutcome::kClosed);
  EXPECT_FALSE(path.Delivering());
  EXPECT_EQ(broadcast_receiver.TryReceive().status, TakeStatus::kClosed);
}

// What /status.json reads of the hand-off: a run of raw reports dropped at the full ring, placed
// between the raw records on either side of it, under the kind's name; the counts beside it.
TEST(EventBridgeTest, TheStatusSourcesPlaceADropRunUnderItsKind) {
  EventPath path;
  EventReceiver events = path.Open();
  const RawMousePayload payload{};
  constexpr std::size_t kBeyond = 3;
  for (std::size_t i = 0; i < kRawMouseKind.ring_records; ++i) ASSERT_EQ(path.raw_mouse.Emit(payload), EmitOutcome::kSent);
  const std::uint64_t before = path.raw_mouse.LastStampNanos();
  for (std::size_t i = 0; i < kBeyond; ++i) ASSERT_EQ(path.raw_mouse.Emit(payload), EmitOutcome::kDropped);
  for (std::size_t i = 0; i < kRawMouseKind.ring_records; ++i) ASSERT_TRUE(events.Receive());
  ASSERT_EQ(path.raw_mouse.Emit(payload), EmitOutcome::kSent);
  const std::uint64_t after = path.raw_mouse.LastStampNanos();
  ASSERT_TRUE(events.Receive());

  StatusSources sources;
  AddHandOffStatus(sources, path);
  const std::vector<HandOffDropRun> runs = sources.hand_off_drop_runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].kind, CountedKind::kRawMouse);
  EXPECT_EQ(runs[0].records, kBeyond);
  EXPECT_EQ(runs[0].since_stream_nanos, before);
  EXPECT_EQ(runs[0].at_stream_nanos, after);
  EXPECT_EQ(sources.hand_off_drops()[static_cast<std::size_t>(CountedKind::kRawMouse)], kBeyond);
  EXPECT_EQ(sources.hand_off_holds_over_1ms(), 0u);
}

}  // namespace
}  // namespace vantrel
