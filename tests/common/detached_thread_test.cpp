#include "common/detached_thread.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <utility>

namespace vantrel {
namespace {

// A body may own what only moves (a channel's end, a promise): no shared box is needed.
TEST(DetachedThreadTest, RunsABodyThatOwnsMoveOnlyValues) {
  std::promise<int> ran;
  std::future<int> result = ran.get_future();
  ASSERT_TRUE(StartDetachedThread(
      [owned = std::make_unique<int>(42), ran = std::move(ran)]() mutable { ran.set_value(*owned); }));
  EXPECT_EQ(result.get(), 42);
}

}  // namespace
}  // namespace vantrel
