// EmitRecord runs inside the system-wide mouse hook: its cost is what every mouse event pays.
#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <thread>

#include "capture/event_emitter.hpp"

namespace vantrel {
namespace {

struct EventPath {
  EventPath() {
    auto ends = MakeEventChannel();
    sink.Store(std::move(ends.sender));
    receiver = std::move(ends.receiver);
    start.Store(MonotonicClock::now());
  }
  EventSinkSlot sink;
  StartInstantSlot start;
  EventReceiver receiver;
  LastNanosCell last{0};
};

const std::array<std::uint8_t, kMousePayloadSize> kPayload{};

// No reader waiting: the records pile up in the channel, as they do while the bridge is busy.
void BM_EmitRecord_NoReaderWaiting(benchmark::State& state) {
  EventPath path;
  std::size_t emitted = 0;
  for (auto _ : state) {
    EmitRecordTo(path.sink, path.start, kMouseRecordTag, path.last, kPayload);
    if (++emitted == 65536) {
      // Drain outside the timing so the channel's memory stays warm and bounded.
      state.PauseTiming();
      for (; emitted > 0; --emitted) benchmark::DoNotOptimize(path.receiver.Receive());
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_EmitRecord_NoReaderWaiting);

// A reader blocked in Receive: every emission pays for waking it.
void BM_EmitRecord_ReaderBlocked(benchmark::State& state) {
  EventPath path;
  std::atomic<std::uint64_t> received{0};
  std::thread reader([&] {
    while (path.receiver.Receive()) received.fetch_add(1, std::memory_order_release);
  });
  std::uint64_t emitted = 0;
  for (auto _ : state) {
    // Timed by hand: only the emission counts, not the wait for the reader to block again.
    const auto began = MonotonicClock::now();
    EmitRecordTo(path.sink, path.start, kMouseRecordTag, path.last, kPayload);
    const auto ended = MonotonicClock::now();
    state.SetIterationTime(std::chrono::duration<double>(ended - began).count());
    ++emitted;
    while (received.load(std::memory_order_acquire) < emitted) {
    }
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  { EventSender gone = std::move(*path.sink.value); }
  path.sink.value.reset();
  reader.join();
}
BENCHMARK(BM_EmitRecord_ReaderBlocked)->UseManualTime()->Iterations(20000);

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
