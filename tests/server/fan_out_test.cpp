#include "server/client_registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

namespace vantrel {
namespace {

// A client's queue as the registry holds it, and the client's end of it.
struct TestClient {
  char name;
  RecordReceiver receiver;
};

struct PassCase {
  std::string_view clients;  // registration order
  std::string_view gone;     // clients whose session has ended before the pass
  std::string_view kept;     // entries left after the pass, in order
};

TEST(FanOutPassTest, RemovesTheGoneAndKeepsTheOrderOfTheRest) {
  constexpr PassCase kCases[] = {
      {"", "", ""},     {"ABC", "", "ABC"}, {"ABC", "B", "AC"}, {"ABC", "A", "BC"},
      {"ABC", "C", "AB"}, {"ABCDE", "BD", "ACE"}, {"ABCDE", "ABCDE", ""}, {"ABCDE", "AE", "BCD"},
  };
  asio::io_context io;
  for (const PassCase& test : kCases) {
    SCOPED_TRACE(std::string(test.clients) + " without " + std::string(test.gone));
    std::vector<RecordSender> list;
    std::vector<TestClient> clients;
    for (char name : test.clients) {
      auto [sender, receiver] = MakeClientQueue(io.get_executor(), kUnboundedRecords, nullptr);
      list.push_back(std::move(sender));
      clients.push_back({name, std::move(receiver)});
    }
    for (TestClient& client : clients) {
      if (test.gone.find(client.name) != std::string::npos) client.receiver.Release();
    }

    const EventRecord record{kMouseRecordTag, 1, 2, 3};
    FanOutPass(list, QueuedRecord(record));
    ASSERT_EQ(list.size(), test.kept.size());

    // The survivors are exactly the kept clients, in their order: a second pass reaches them.
    FanOutPass(list, QueuedRecord(EventRecord{kFrameRecordTag, 9}));
    std::string reached;
    for (TestClient& client : clients) {
      Taken first = client.receiver.TryReceive();
      if (first.status != TakeStatus::kRecord) continue;
      reached.push_back(client.name);
      EXPECT_EQ(first.record, record);
      EXPECT_EQ(client.receiver.TryReceive().record, (EventRecord{kFrameRecordTag, 9}));
    }
    EXPECT_EQ(reached, test.kept);
  }
}

// A session that is not waiting for a record when the pass reaches it is busy: it has not run
// since the last record woke it, or it never waited.
TEST(FanOutPassTest, CountsTheSessionsStillBusyWithEarlierRecords) {
  asio::io_context io;
  std::vector<RecordSender> list;
  std::vector<RecordReceiver> receivers;
  for (int i = 0; i < 3; ++i) {
    auto [sender, receiver] = MakeClientQueue(io.get_executor(), kUnboundedRecords, nullptr);
    list.push_back(std::move(sender));
    receivers.push_back(std::move(receiver));
  }
  // The first two wait for a record; the third's task never waits.
  for (int i = 0; i < 2; ++i) asio::co_spawn(io, receivers[i].WaitNonEmpty(), asio::detached);
  io.poll();
  const QueuedRecord record(EventRecord{kMouseRecordTag, 1, 2, 3});
  EXPECT_EQ(FanOutPass(list, record), 1u);
  // Both woken tasks are still to run when the next record comes.
  EXPECT_EQ(FanOutPass(list, record), 3u);
  io.poll();
  // The first takes both records and waits again; the second takes one, so its wait ends at once.
  while (receivers[0].TryReceive().status == TakeStatus::kRecord) {
  }
  EXPECT_EQ(receivers[1].TryReceive().status, TakeStatus::kRecord);
  for (int i = 0; i < 2; ++i) asio::co_spawn(io, receivers[i].WaitNonEmpty(), asio::detached);
  io.restart();
  io.poll();
  EXPECT_EQ(FanOutPass(list, record), 2u);
}

TEST(BroadcasterTest, FansEveryRecordOutToTheRegisteredQueuesAndDropsGoneOnesOnTheNextRecord) {
  asio::io_context io;
  auto registry = std::make_shared<ClientRegistry>(io.get_executor());
  auto [broadcast_sender, broadcast_receiver] = MakeBroadcastChannel(io.get_executor());
  StartBroadcaster(std::move(broadcast_receiver), registry, nullptr);

  // Nobody is registered: the record is fanned out to nobody and not kept for later.
  ASSERT_FALSE(broadcast_sender.Send(EventRecord{kFrameRecordTag, 0}).has_value());
  io.poll();

  std::vector<RecordReceiver> receivers;
  for (int i = 0; i < 3; ++i) {
    auto [sender, receiver] = MakeClientQueue(io.get_executor(), kUnboundedRecords, nullptr);
    asio::co_spawn(io, registry->Register(std::move(sender)), asio::detached);
    receivers.push_back(std::move(receiver));
  }
  io.poll();
  ASSERT_FALSE(broadcast_sender.Send(EventRecord{kFrameRecordTag, 1}).has_value());
  io.poll();
  for (RecordReceiver& receiver : receivers) EXPECT_EQ(receiver.TryReceive().record, (EventRecord{kFrameRecordTag, 1}));

  // B's session ends: its entry stays until the next record, which removes it.
  receivers[1].Release();
  auto entry_count = [&] {
    std::size_t count = 0;
    asio::post(registry->strand(), [&] { count = registry->entries().size(); });
    io.restart();
    io.poll();
    return count;
  };
  EXPECT_EQ(entry_count(), 3u);
  ASSERT_FALSE(broadcast_sender.Send(EventRecord{kFrameRecordTag, 2}).has_value());
  io.poll();
  EXPECT_EQ(entry_count(), 2u);
  EXPECT_EQ(receivers[0].TryReceive().record, (EventRecord{kFrameRecordTag, 2}));
  EXPECT_EQ(receivers[2].TryReceive().record, (EventRecord{kFrameRecordTag, 2}));
  EXPECT_EQ(receivers[0].TryReceive().status, TakeStatus::kEmpty);

  // The bridge's end released: the Broadcaster ends and the entries stay.
  { RecordSender gone = std::move(broadcast_sender); }
  io.poll();
  EXPECT_EQ(entry_count(), 2u);
}

}  // namespace
}  // namespace vantrel
