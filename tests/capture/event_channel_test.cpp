#include "capture/event_channel.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace vantrel {
namespace {

TEST(EventChannelTest, DeliversInOrderWhateverTheBacklog) {
  auto [sender, receiver] = MakeEventChannel();
  for (std::uint8_t i = 0; i < 200; ++i) ASSERT_FALSE(sender.Send(EventRecord{i}).has_value());
  for (std::uint8_t i = 0; i < 200; ++i) EXPECT_EQ(receiver.Receive(), EventRecord{i});
}

TEST(EventChannelTest, SendAfterReceiverReleasedHandsTheRecordBack) {
  auto [sender, receiver] = MakeEventChannel();
  ASSERT_FALSE(sender.Send(EventRecord{1}).has_value());
  { EventReceiver gone = std::move(receiver); }
  const auto handed_back = sender.Send(EventRecord{4, 5, 6});
  ASSERT_TRUE(handed_back.has_value());
  EXPECT_EQ(*handed_back, (EventRecord{4, 5, 6}));
}

TEST(EventChannelTest, ReportsClosedOnlyAfterLastSenderAndLastRecord) {
  auto [sender, receiver] = MakeEventChannel();
  ASSERT_FALSE(sender.Send(EventRecord{7}).has_value());
  { EventSender gone = std::move(sender); }
  EXPECT_EQ(receiver.Receive(), EventRecord{7});
  EXPECT_FALSE(receiver.Receive().has_value());
}

TEST(EventChannelTest, BlockedReceiverWakesForARecordAndForClosing) {
  auto [sender, receiver] = MakeEventChannel();
  std::optional<EventRecord> first;
  std::optional<EventRecord> second;
  std::thread reader([&receiver = receiver, &first, &second] {
    first = receiver.Receive();
    second = receiver.Receive();
  });
  ASSERT_FALSE(sender.Send(EventRecord{9}).has_value());
  { EventSender gone = std::move(sender); }
  reader.join();
  EXPECT_EQ(first, EventRecord{9});
  EXPECT_FALSE(second.has_value());
}

}  // namespace
}  // namespace vantrel
