#include "server/client_registry.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <memory>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "common/event_record.hpp"
#include "server/memory/heap_counter.hpp"
#include "server/record_channel.hpp"
#include "server/server_settings.hpp"
#include "server/stream_gauge.hpp"

namespace vantrel {
namespace {

using testing_support::LiveHeapBytes;

constexpr std::int64_t kMiB = 1 << 20;

// The heap the server holds once `stalled` clients that read nothing have queues filled to the
// bound with MouseRecords (the largest record), fanned out by the Broadcaster as in the server.
std::int64_t HeapHeldByStalledClients(int stalled) {
  asio::io_context io;
  auto gauge = std::make_shared<StreamGauge>();
  auto registry = std::make_shared<ClientRegistry>(io.get_executor());
  auto [broadcast_sender, broadcast_receiver] = MakeBroadcastChannel(io.get_executor());
  StartBroadcaster(std::move(broadcast_receiver), registry, gauge);
  std::vector<RecordReceiver> queues;
  for (int i = 0; i < stalled; ++i) {
    auto [sender, receiver] = MakeClientQueue(io.get_executor(), kClientQueueCapacity, gauge);
    asio::co_spawn(io, registry->Register(std::move(sender)), asio::detached);
    queues.push_back(std::move(receiver));
  }
  io.poll();

  const std::int64_t before = LiveHeapBytes();
  std::uint64_t sent = 0;
  while (sent < kClientQueueCapacity) {
    // In batches, as the event bridge hands them over while the Broadcaster keeps up.
    for (int i = 0; i < 1024; ++i) {
      EXPECT_FALSE(broadcast_sender.Send(BuildMouseRecord(sent++, MouseRecordFields{.dx = 1.0f})).has_value());
    }
    io.restart();
    io.poll();
  }
  EXPECT_EQ(gauge->records_fanned_out.load(), sent);
  const std::int64_t held = LiveHeapBytes() - before;
  for (RecordReceiver& queue : queues) EXPECT_FALSE(queue.Overflowed());  // at the bound, not beyond
  return held;
}

// A client that stops reading is dropped once 262,144 records wait for it; until then its queue
// must not cost more than a few MiB, and records wait once however many clients they wait for.
TEST(ClientQueueMemoryTest, StalledClientsAtTheQueueBoundHoldEachRecordOnce) {
  const std::int64_t one = HeapHeldByStalledClients(1);
  const std::int64_t four = HeapHeldByStalledClients(4);
  std::cout << "held at the bound: one stalled client " << one / 1024 << " KiB, four " << four / 1024 << " KiB\n";
  // The records themselves, with a few bytes each to find them by.
  EXPECT_LT(one, static_cast<std::int64_t>(kClientQueueCapacity * (kMouseRecordSize + 8)));
  EXPECT_LT(four, 4 * 8 * kMiB);
  // Each client beyond the first adds its queue's entries only.
  EXPECT_LT(four - one, 3 * kMiB);
}

}  // namespace
}  // namespace vantrel
