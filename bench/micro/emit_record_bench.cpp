// The mouse producer's emit runs inside the system-wide mouse hook: its cost is what every mouse
// event pays. (The names are the harness's, from when the emit was EmitRecord.)
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>

#include "capture/event_path.hpp"

namespace vantrel {
namespace {

struct OpenPath {
  EventPath path;
  EventReceiver receiver = path.Open();
};

const std::array<std::uint8_t, kMousePayloadSize> kPayload{};

// No reader waiting: the records pile up in the ring, as they do while the bridge is busy.
void BM_EmitRecord_NoReaderWaiting(benchmark::State& state) {
  OpenPath open;
  std::size_t emitted = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(open.path.mouse.Emit(kPayload));
    if (++emitted == kMouseKind.ring_records / 2) {
      // Drained outside the timing, long before the ring is full: every emit is a sent one.
      state.PauseTiming();
      for (; emitted > 0; --emitted) benchmark::DoNotOptimize(open.receiver.Receive());
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_EmitRecord_NoReaderWaiting);

// A reader blocked in Receive: every emission pays for waking it.
void BM_EmitRecord_ReaderBlocked(benchmark::State& state) {
  auto path = std::make_unique<EventPath>();
  std::atomic<std::uint64_t> received{0};
  std::thread reader([&received, receiver = path->Open()]() mutable {
    while (receiver.Receive()) received.fetch_add(1, std::memory_order_release);
  });
  std::uint64_t emitted = 0;
  for (auto _ : state) {
    // Timed by hand: only the emission counts, not the wait for the reader to block again.
    const auto began = MonotonicClock::now();
    benchmark::DoNotOptimize(path->mouse.Emit(kPayload));
    const auto ended = MonotonicClock::now();
    state.SetIterationTime(std::chrono::duration<double>(ended - began).count());
    ++emitted;
    while (received.load(std::memory_order_acquire) < emitted) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  path.reset();
  reader.join();
}
BENCHMARK(BM_EmitRecord_ReaderBlocked)->UseManualTime()->Iterations(20000);

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
