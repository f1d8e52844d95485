#include "bridge/event_bridge.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "common/refusing_thread_starter.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace vantrel {
namespace {

using testing_support::RefuseThread;

TEST(EventBridgeTest, ForwardsRecordsSentBeforeAndAfterItStartsInOrder) {
  asio::io_context io;
  auto [events_sender, events_receiver] = MakeEventChannel();
  auto [broadcast_sender, broadcast_receiver] = MakeBroadcastChannel(io.get_executor());
  for (std::uint8_t i = 0; i < 50; ++i) ASSERT_FALSE(events_sender.Send(EventRecord{kFrameRecordTag, i}).has_value());
  ASSERT_TRUE(StartEventBridge(std::move(events_receiver), std::move(broadcast_sender)));
  for (std::uint8_t i = 50; i < 100; ++i) ASSERT_FALSE(events_sender.Send(EventRecord{kFrameRecordTag, i}).has_value());
  // Releasing the EventChannel's only sender lets the bridge end, closing the BroadcastChannel.
  { EventSender gone = std::move(events_sender); }

  std::vector<EventRecord> received;
  asio::co_spawn(
      io,
      [&receiver = broadcast_receiver, &received]() -> asio::awaitable<void> {
        while (std::optional<QueuedRecord> record = co_await receiver.Receive()) received.push_back(record->ToEventRecord());
      },
      asio::detached);
  io.run();
  ASSERT_EQ(received.size(), 100u);
  for (std::uint8_t i = 0; i < 100; ++i) EXPECT_EQ(received[i], (EventRecord{kFrameRecordTag, i}));
}

TEST(EventBridgeTest, KeepsDrainingTheEventChannelOnceTheBroadcasterIsGone) {
  asio::io_context io;
  auto [events_sender, events_receiver] = MakeEventChannel();
  auto [broadcast_sender, broadcast_receiver] = MakeBroadcastChannel(io.get_executor());
  broadcast_receiver.Release();
  std::thread bridge(EventBridgeBody, std::move(events_receiver), std::move(broadcast_sender));
  for (int i = 0; i < 10'000; ++i) ASSERT_FALSE(events_sender.Send(EventRecord{kFrameRecordTag, 1}).has_value());
  { EventSender gone = std::move(events_sender); }
  // The bridge returns only once the EventChannel reports closed, that is after it has taken
  // every record: nothing was left to accumulate.
  bridge.join();
}

TEST(EventBridgeTest, ThreadThatCannotStartReleasesTheEventChannel) {
  asio::io_context io;
  auto [events_sender, events_receiver] = MakeEventChannel();
  auto [broadcast_sender, broadcast_receiver] = MakeBroadcastChannel(io.get_executor());
  const bool started = StartEventBridge(std::move(events_receiver), std::move(broadcast_sender), &RefuseThread);
  EXPECT_FALSE(started);
  EXPECT_TRUE(events_sender.Send(EventRecord{kFrameRecordTag, 1}).has_value());
  EXPECT_EQ(broadcast_receiver.TryReceive().status, TakeStatus::kClosed);
}

}  // namespace
}  // namespace vantrel
