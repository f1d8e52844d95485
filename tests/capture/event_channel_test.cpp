#include "capture/event_channel.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <thread>
#include <vector>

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

// Senders that now and then pause let the receiver fall asleep between records many times over;
// a wake-up lost in any of those races leaves it asleep for good.
TEST(EventChannelTest, ASleepingReceiverMissesNoRecordOfSeveralSenders) {
  constexpr std::uint32_t kPerSender = 20000;
  auto [sender, receiver] = MakeEventChannel();
  std::vector<std::thread> senders;
  for (std::uint8_t id = 0; id < 2; ++id) {
    senders.emplace_back([id, &sender = sender] {
      for (std::uint32_t i = 0; i < kPerSender; ++i) {
        const auto byte = [i](int shift) { return static_cast<std::uint8_t>(i >> shift); };
        ASSERT_FALSE(sender.Send(EventRecord{id, byte(16), byte(8), byte(0)}).has_value());
        if (i % 64 == 0) std::this_thread::yield();
      }
    });
  }
  std::array<std::uint32_t, 2> next{};
  for (std::uint32_t taken = 0; taken < 2 * kPerSender; ++taken) {
    const std::optional<EventRecord> record = receiver.Receive();
    ASSERT_TRUE(record.has_value());
    ASSERT_EQ(record->size(), 4U);
    const std::uint8_t id = (*record)[0];
    ASSERT_LT(id, 2);
    EXPECT_EQ(((*record)[1] << 16) | ((*record)[2] << 8) | (*record)[3], next[id]++);
  }
  for (std::thread& thread : senders) thread.join();
  EXPECT_EQ(next, (std::array<std::uint32_t, 2>{kPerSender, kPerSender}));
}

}  // namespace
}  // namespace vantrel
