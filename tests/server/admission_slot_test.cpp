#include "server/admission_slot.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace vantrel {
namespace {

asio::awaitable<void> Task(AdmissionSlot slot) {
  (void)slot;
  co_return;
}

// The places are counted from the accept loop on: a task that runs gives its place back when it
// ends, and so does one that is destroyed before it ever starts.
TEST(AdmissionSlotTest, APlaceComesBackWhetherItsTaskRunsOrNeverStarts) {
  auto gauge = std::make_shared<StreamGauge>();
  auto count = std::make_shared<AdmissionCount>(2, gauge, &StreamGauge::clients);
  for (const bool runs : {true, false}) {
    SCOPED_TRACE(runs ? "task runs" : "task never starts");
    {
      asio::io_context io;
      for (int i = 0; i < 2; ++i) {
        std::optional<AdmissionSlot> slot = AdmissionSlot::TryTake(count);
        ASSERT_TRUE(slot);
        asio::co_spawn(io, Task(std::move(*slot)), asio::detached);
      }
      EXPECT_FALSE(AdmissionSlot::TryTake(count));
      EXPECT_EQ(gauge->clients.load(), 2);
      EXPECT_EQ(gauge->pending_handshakes.load(), 0);
      if (runs) io.run();
    }
    EXPECT_EQ(count->in_use.load(), 0);
    EXPECT_EQ(gauge->clients.load(), 0);
  }
}

}  // namespace
}  // namespace vantrel
