// The producer's cost per record as the mouse hook sees it: each emit timed on its own (median,
// 99th and 99.9th percentiles, longest), with a bridge taking records on another thread, paced at
// 50,000 records a second. Run it with two processor hogs beside it (docs/BENCHMARKS.md). The
// emitting thread runs at normal priority, or (argument 1) in the real-time class, as the hook's
// time-critical thread does on Windows: then only a wait on another thread shows in its times.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "capture/event_path.hpp"

namespace vantrel {
namespace {

const std::array<std::uint8_t, kMousePayloadSize> kPayload{};
constexpr std::chrono::nanoseconds kPace{20'000};

void ReportPercentiles(benchmark::State& state, std::vector<std::int64_t>& samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return static_cast<double>(samples[static_cast<std::size_t>(q * (samples.size() - 1))]); };
  state.counters["p50_ns"] = at(0.5);
  state.counters["p99_ns"] = at(0.99);
  state.counters["p999_ns"] = at(0.999);
  state.counters["max_ns"] = static_cast<double>(samples.back());
}

// The calling thread in the real-time class while it lives; `granted` false where that is refused.
class RealTimeThread {
 public:
  explicit RealTimeThread(bool wanted) {
    if (!wanted) return;
    pthread_getschedparam(pthread_self(), &policy_, &param_);
    const sched_param raised{sched_get_priority_min(SCHED_FIFO)};
    granted_ = pthread_setschedparam(pthread_self(), SCHED_FIFO, &raised) == 0;
  }
  RealTimeThread(const RealTimeThread&) = delete;
  RealTimeThread& operator=(const RealTimeThread&) = delete;
  ~RealTimeThread() {
    if (granted_) pthread_setschedparam(pthread_self(), policy_, &param_);
  }
  [[nodiscard]] bool granted() const { return granted_; }

 private:
  int policy_ = SCHED_OTHER;
  sched_param param_{};
  bool granted_ = false;
};

void BM_EmitPerCall(benchmark::State& state) {
  auto path = std::make_unique<EventPath>();
  std::thread bridge([receiver = path->Open()]() mutable {
    while (receiver.Receive()) {
    }
  });
  std::vector<std::int64_t> samples;
  samples.reserve(static_cast<std::size_t>(state.max_iterations));
  {
    const RealTimeThread real_time(state.range(0) == 1);
    state.counters["real_time"] = real_time.granted() ? 1 : 0;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
      next += kPace;
      std::this_thread::sleep_until(next);
      const auto began = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(path->mouse.Emit(kPayload));
      const auto ended = std::chrono::steady_clock::now();
      const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(ended - began);
      samples.push_back(nanos.count());
      state.SetIterationTime(std::chrono::duration<double>(nanos).count());
    }
  }
  path.reset();
  bridge.join();
  ReportPercentiles(state, samples);
}
BENCHMARK(BM_EmitPerCall)->Arg(0)->Arg(1)->UseManualTime()->Iterations(100000);

// What two clock reads around nothing cost: the floor under every figure above.
void BM_TimingOverhead(benchmark::State& state) {
  std::vector<std::int64_t> samples;
  samples.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    const auto ended = std::chrono::steady_clock::now();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(ended - began);
    samples.push_back(nanos.count());
    state.SetIterationTime(std::chrono::duration<double>(nanos).count());
  }
  ReportPercentiles(state, samples);
}
BENCHMARK(BM_TimingOverhead)->UseManualTime()->Iterations(100000);

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
