#include "server/record_channel.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

namespace vantrel {
namespace {

using namespace std::chrono_literals;

EventRecord Record(std::uint8_t value) { return EventRecord{kMouseRecordTag, value, 0, 0}; }

TEST(RecordChannelTest, ClosesOnlyWhenEverySenderIsGoneAndTheQueueIsDrained) {
  asio::io_context io;
  auto [sender, receiver] = MakeBroadcastChannel(io.get_executor());
  ASSERT_FALSE(sender.Send(Record(1)).has_value());
  ASSERT_FALSE(sender.Send(Record(2)).has_value());
  { RecordSender gone = std::move(sender); }

  Taken first = receiver.TryReceive();
  ASSERT_EQ(first.status, TakeStatus::kRecord);
  EXPECT_EQ(first.record, Record(1));
  EXPECT_EQ(receiver.TryReceive().record, Record(2));
  EXPECT_EQ(receiver.TryReceive().status, TakeStatus::kClosed);
  EXPECT_EQ(receiver.TryReceive().status, TakeStatus::kClosed);
}

TEST(RecordChannelTest, ReleasedReceiverMakesSendsHandTheRecordBack) {
  asio::io_context io;
  auto [sender, receiver] = MakeBroadcastChannel(io.get_executor());
  ASSERT_FALSE(sender.Send(Record(1)).has_value());
  receiver.Release();
  const std::optional<EventRecord> handed_back = sender.Send(Record(7));
  ASSERT_TRUE(handed_back.has_value());
  EXPECT_EQ(*handed_back, Record(7));
}

TEST(RecordChannelTest, OverflowFailsTheSendAndEndsDelivery) {
  asio::io_context io;
  auto gauge = std::make_shared<StreamGauge>();
  RecordChannelOptions options;
  options.capacity = StreamGauge::kDeepQueueRecords + 2;
  options.gauge = gauge;
  auto [sender, receiver] = MakeRecordChannel(io.get_executor(), std::move(options));

  for (std::size_t i = 0; i <= StreamGauge::kDeepQueueRecords; ++i) {
    ASSERT_FALSE(sender.Send(Record(static_cast<std::uint8_t>(i))).has_value());
  }
  EXPECT_EQ(gauge->deep_queues.load(), 1);
  EXPECT_EQ(receiver.TryReceive().status, TakeStatus::kRecord);  // back to the mark: no longer deep
  EXPECT_EQ(gauge->deep_queues.load(), 0);
  ASSERT_FALSE(sender.Send(Record(1)).has_value());
  ASSERT_FALSE(sender.Send(Record(2)).has_value());
  EXPECT_EQ(gauge->deep_queues.load(), 1);

  // Full: this send overflows the channel, and every later one fails.
  EXPECT_TRUE(sender.Send(Record(3)).has_value());
  EXPECT_TRUE(sender.Send(Record(4)).has_value());
  EXPECT_TRUE(receiver.Overflowed());
  EXPECT_EQ(receiver.TryReceive().status, TakeStatus::kOverflowed);
  EXPECT_EQ(gauge->deep_queues.load(), 0);
}

TEST(RecordChannelTest, ReceiveSuspendsUntilAPlainThreadSendsAndReportsTheClose) {
  asio::io_context io;
  auto [sender, receiver] = MakeBroadcastChannel(io.get_executor());
  std::vector<EventRecord> received;
  bool closed = false;
  asio::co_spawn(
      io,
      [&receiver = receiver, &received, &closed]() -> asio::awaitable<void> {
        while (std::optional<QueuedRecord> record = co_await receiver.Receive()) received.push_back(record->ToEventRecord());
        closed = true;
      },
      asio::detached);
  std::thread producer([sender = std::move(sender)]() mutable {
    for (std::uint8_t i = 0; i < 100; ++i) {
      ASSERT_FALSE(sender.Send(Record(i)).has_value());
      if (i % 10 == 0) std::this_thread::sleep_for(1ms);
    }
  });
  io.run();
  producer.join();
  ASSERT_TRUE(closed);
  ASSERT_EQ(received.size(), 100u);
  for (std::uint8_t i = 0; i < 100; ++i) EXPECT_EQ(received[i], Record(i));
}

TEST(RecordChannelTest, CancelledWaitLosesNothing) {
  using namespace asio::experimental::awaitable_operators;
  asio::io_context io;
  auto strand = asio::make_strand(io);
  auto [sender, receiver] = MakeBroadcastChannel(strand);
  std::size_t timer_wins = 0;
  std::vector<EventRecord> received;
  asio::co_spawn(
      strand,
      [&, &sender = sender, &receiver = receiver]() -> asio::awaitable<void> {
        for (std::uint8_t i = 0; i < 20; ++i) {
          asio::steady_timer timer(strand, 0ms);
          // The timer wins while nothing is queued; the cancelled wait must leave the record
          // sent afterwards in place.
          auto winner = co_await (receiver.WaitNonEmpty() || timer.async_wait(asio::use_awaitable));
          if (winner.index() == 1) ++timer_wins;
          EXPECT_FALSE(sender.Send(Record(i)).has_value());
          co_await receiver.WaitNonEmpty();
          Taken taken = receiver.TryReceive();
          EXPECT_EQ(taken.status, TakeStatus::kRecord);
          received.push_back(taken.record.ToEventRecord());
        }
      },
      asio::detached);
  io.run();
  EXPECT_EQ(timer_wins, 20u);
  ASSERT_EQ(received.size(), 20u);
  for (std::uint8_t i = 0; i < 20; ++i) EXPECT_EQ(received[i], Record(i));
}

}  // namespace
}  // namespace vantrel
