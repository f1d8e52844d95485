#include "server/session_strands.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include <asio/io_context.hpp>

namespace vantrel {
namespace {

// Sessions fill one strand before the next is made, and a place given back is taken again
// before a new strand is made.
TEST(SessionStrandsTest, FillsEachStrandBeforeTheNextAndReusesGivenBackPlaces) {
  asio::io_context io;
  auto strands = std::make_shared<SessionStrands>(io.get_executor(), 2);
  std::vector<std::optional<SessionStrands::Place>> places;
  for (int i = 0; i < 5; ++i) places.emplace_back(strands->Take());
  const auto executor = [&](int i) { return places[i]->executor(); };

  EXPECT_EQ(executor(0), executor(1));
  EXPECT_NE(executor(1), executor(2));
  EXPECT_EQ(executor(2), executor(3));
  EXPECT_NE(executor(3), executor(4));
  EXPECT_NE(executor(0), executor(4));

  const asio::any_io_executor first = executor(0);
  places[1].reset();
  EXPECT_EQ(strands->Take().executor(), first);  // given back again at once
  const SessionStrands::Place again = strands->Take();
  EXPECT_EQ(again.executor(), first);
  EXPECT_EQ(strands->Take().executor(), executor(4));  // the last strand still had room
}

}  // namespace
}  // namespace vantrel
