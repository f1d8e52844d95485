// EmitRecord runs inside the system-wide mouse hook: its cost is what every mouse event pays.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <thread>

#include "capture/event_emitter.hpp"

namespace vantrel {
namespace {

struct OpenPath {
  EventPath path;
  EventReceiver receiver = path.Open();
};

const std::array<std::uint8_t, kMousePayloadSize> kPayload{};

// No reader waiting: the records pile up in the channel, as they do while the bridge is busy.
void BM_EmitRecord_NoReaderWaiting(benchmark::State& state) {
  OpenPath open;
  std::size_t emitted = 0;
  for (auto _ : state) {
    EmitRecord(open.path, kMouseRecordTag, open.path.last_mouse_nanos, kPayload);
    if (++emitted == 65536) {
      // Drain outside the timing so the channel's memory stays warm and bounded.
      state.PauseTiming();
      for (; emitted > 0; --emitted) benchmark::DoNotOptimize(open.receiver.Receive());
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_EmitRecord_NoReaderWaiting);

// A reader blocked in Receive: every emission pays for waking it.
void BM_EmitRecord_ReaderBlocked(benchmark::State& state) {
  OpenPath open;
  std::atomic<std::uint64_t> received{0};
  std::thread reader([&] {
    while (open.receiver.Receive()) received.fetch_add(1, std::memory_order_release);
  });
  std::uint64_t emitted = 0;
  for (auto _ : state) {
    // Timed by hand: only the emission counts, not the wait for the reader to block again.
    const auto began = MonotonicClock::now();
    EmitRecord(open.path, kMouseRecordTag, open.path.last_mouse_nanos, kPayload);
    const auto ended = MonotonicClock::now();
    state.SetIterationTime(std::chrono::duration<double>(ended - began).count());
    ++emitted;
    while (received.load(std::memory_order_acquire) < emitted) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  { auto gone = open.path.sink.Take(); }
  reader.join();
}
BENCHMARK(BM_EmitRecord_ReaderBlocked)->UseManualTime()->Iterations(20000);

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
