// What the Raw Input thread spends per report finding the report's device number, with 1, 32 and
// 64 devices reporting in turn. One lookup is below the clock's resolution, so bursts of 64 reports
// are timed: the median burst over 64 gives a report's cost, and the burst's 99th and 99.9th
// percentiles and longest show any wait. Argument 2 is 1 when a reader copies the device list all
// the time beside it (as /devices.json does, there only on request): no report may wait for it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "capture/device_table.hpp"

namespace vantrel {
namespace {

constexpr std::int64_t kBurst = 64;

void ReportPercentiles(benchmark::State& state, std::vector<std::int64_t>& samples) {
  std::sort(samples.begin(), samples.end());
  auto at = [&](double q) { return static_cast<double>(samples[static_cast<std::size_t>(q * (samples.size() - 1))]); };
  state.counters["report_ns"] = at(0.5) / kBurst;
  state.counters["burst_p50_ns"] = at(0.5);
  state.counters["burst_p99_ns"] = at(0.99);
  state.counters["burst_p999_ns"] = at(0.999);
  state.counters["burst_max_ns"] = static_cast<double>(samples.back());
}

// Handles as Windows gives them out: small, spaced values.
DeviceTable::Handle HandleOf(std::int64_t k) { return 0x10003 + 0x40 * static_cast<DeviceTable::Handle>(k); }

void BM_NumberPerReport(benchmark::State& state) {
  const std::int64_t handles = state.range(0);
  DeviceTable table;
  // Every device numbered and named before the timing: the lookup of a known handle is timed.
  for (std::int64_t k = 0; k < handles; ++k) (void)table.Number(HandleOf(k));
  for (auto next = table.NextToName(0); next.now; next = table.NextToName(0)) {
    RawDeviceInfo info;
    info.path = R"(\\?\HID#VID_046D&PID_C08B&MI_00#7&1b2c3d4e&0&0000#{378de44c-56ef-11d1-bc8c-00a0c91e6bf6})" +
                std::to_string(next.now->handle);
    info.vendor_id = 0x046D;
    info.product_id = 0xC08B;
    info.product = "G502 HERO Gaming Mouse";
    table.Named(*next.now, info, 0);
  }
  std::atomic<bool> reading{state.range(1) == 1};
  std::thread reader([&] {
    while (reading.load(std::memory_order_relaxed)) benchmark::DoNotOptimize(DevicesJson(table.Devices()));
  });
  std::vector<std::int64_t> samples;
  samples.reserve(static_cast<std::size_t>(state.max_iterations));
  std::int64_t k = 0;
  for (auto _ : state) {
    const auto began = std::chrono::steady_clock::now();
    for (std::int64_t n = 0; n < kBurst; ++n) {
      benchmark::DoNotOptimize(table.Number(HandleOf(k)));
      k = k + 1 == handles ? 0 : k + 1;
    }
    const auto ended = std::chrono::steady_clock::now();
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(ended - began);
    samples.push_back(nanos.count());
    state.SetIterationTime(std::chrono::duration<double>(nanos).count());
  }
  reading = false;
  reader.join();
  ReportPercentiles(state, samples);
}
BENCHMARK(BM_NumberPerReport)
    ->ArgsProduct({{1, 32, 64}, {0, 1}})
    ->ArgNames({"handles", "reader"})
    ->UseManualTime()
    ->Iterations(200'000);

}  // namespace
}  // namespace vantrel

BENCHMARK_MAIN();
