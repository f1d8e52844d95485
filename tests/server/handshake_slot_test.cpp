#include "server/handshake_slot.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace vantrel {
namespace {

asio::awaitable<void> Handshake(HandshakeSlot slot) {
  (void)slot;
  co_return;
}

// The places are counted from the accept loop on: a handshake task that runs gives its place back
// when it ends, and so does one that is destroyed before it ever starts.
TEST(HandshakeSlotTest, APlaceComesBackWhetherItsTaskRunsOrNeverStarts) {
  auto count = std::make_shared<HandshakeCount>();
  count->gauge = std::make_shared<StreamGauge>();
  for (const bool runs : {true, false}) {
    SCOPED_TRACE(runs ? "task runs" : "task never starts");
    {
      asio::io_context io;
      for (int i = 0; i < 2; ++i) {
        std::optional<HandshakeSlot> slot = HandshakeSlot::TryTake(count, 2);
        ASSERT_TRUE(slot);
        asio::co_spawn(io, Handshake(std::move(*slot)), asio::detached);
      }
      EXPECT_FALSE(HandshakeSlot::TryTake(count, 2));
      EXPECT_EQ(count->gauge->pending_handshakes.load(), 2);
      if (runs) io.run();
    }
    EXPECT_EQ(count->in_use.load(), 0);
    EXPECT_EQ(count->gauge->pending_handshakes.load(), 0);
  }
}

}  // namespace
}  // namespace vantrel
