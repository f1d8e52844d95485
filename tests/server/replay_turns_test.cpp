#include "server/replay_turns.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <asio/io_context.hpp>

namespace vantrel {
namespace {

// Two turns, five sessions in line: the first two replay, the others wait in the order they
// came; a turn given back goes to the first still waiting, and one that leaves the line while
// waiting takes no turn with it.
TEST(ReplayTurnsTest, AtMostTheTurnsAtOnceFirstComeFirstServed) {
  asio::io_context context;
  auto turns = std::make_shared<ReplayTurns>(2);
  std::vector<RecordChannelEnds> queues;
  std::vector<ReplayTurns::Place> places;
  for (int i = 0; i < 5; ++i) {
    queues.push_back(MakeClientQueue(context.get_executor(), 16, nullptr));
    places.push_back(turns->Join(queues.back().receiver.Waker()));
  }
  const auto holding = [&] {
    std::vector<bool> has;
    for (const ReplayTurns::Place& place : places) has.push_back(place.HasTurn());
    return has;
  };
  EXPECT_EQ(holding(), (std::vector<bool>{true, true, false, false, false}));
  places[3] = {};  // leaves the line while waiting
  EXPECT_EQ(holding(), (std::vector<bool>{true, true, false, false, false}));
  places[0] = {};  // its replay is over
  EXPECT_EQ(holding(), (std::vector<bool>{false, true, true, false, false}));
  places[1] = {};
  EXPECT_EQ(holding(), (std::vector<bool>{false, false, true, false, true}));
  places.clear();
  // Every turn is back.
  ReplayTurns::Place a = turns->Join(queues[0].receiver.Waker());
  ReplayTurns::Place b = turns->Join(queues[1].receiver.Waker());
  ReplayTurns::Place c = turns->Join(queues[2].receiver.Waker());
  EXPECT_TRUE(a.HasTurn() && b.HasTurn());
  EXPECT_FALSE(c.HasTurn());
}

}  // namespace
}  // namespace vantrel
