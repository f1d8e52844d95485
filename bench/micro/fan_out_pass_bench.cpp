// FanOutPass runs once per record under the registry's lock: its cost per client bounds the
// record rate the server can fan out, and how long registrations wait.
#include <benchmark/benchmark.h>

#include <vector>

#include <asio/io_context.hpp>

#include "common/event_record.hpp"
#include "server/client_registry.hpp"
#include "server/record_channel.hpp"
#include "server/server_settings.hpp"

namespace vantrel {
namespace {

// No session waiting on its queue: the cost of the sends alone.
void BM_FanOutPass(benchmark::State& state) {
  asio::io_context io;
  const auto queue_count = static_cast<std::size_t>(state.range(0));
  std::vector<RecordSender> list;
  std::vector<RecordReceiver> receivers;
  for (std::size_t i = 0; i < queue_count; ++i) {
    auto ends = MakeClientQueue(io.get_executor(), kClientQueueCapacity, nullptr);
    list.push_back(std::move(ends.sender));
    receivers.push_back(std::move(ends.receiver));
  }
  const QueuedRecord record(BuildMouseRecord(1'000'000, MouseRecordFields{.dx = 1.0f, .message = 0x0200}));
  std::size_t passes = 0;
  for (auto _ : state) {
    FanOutPass(list, record);
    if (++passes == 1024) {
      // Empty the queues outside the timing, far below their bound.
      state.PauseTiming();
      for (auto& receiver : receivers) {
        while (receiver.TryReceive().status == TakeStatus::kRecord) {
        }
      }
      passes = 0;
      state.ResumeTiming();
    }
  }
  if (list.size() != queue_count) state.SkipWithError("a queue was dropped");
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(queue_count));
}
BENCHMARK(BM_FanOutPass)->Arg(1)->Arg(16)->Arg(100);

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
