#include "synth/raw_devices.hpp"

#include <array>
#include <cstdio>
#include <chrono>
#include <string>
#include <thread>


namespace vantrel {

namespace {
constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;
// Percent of the period, like the few microseconds a USB poll drifts; sums to 0 over the cycle.
constexpr std::array<std::int64_t, 7> kJitterPercent{0, 3, -2, 5, -4, 1, -3};
}  // namespace

RawDeviceReports::RawDeviceReports(int count) : next_(static_cast<std::size_t>(count), 1) {}

std::uint64_t RawDeviceReports::DueNanos(int number, std::uint64_t n) {
  const std::uint64_t rate = kRawDeviceRateStep * static_cast<std::uint64_t>(number);
  const auto period = static_cast<std::int64_t>(kNanosPerSecond / rate);
  const auto base = static_cast<std::int64_t>(n / rate * kNanosPerSecond + n % rate * kNanosPerSecond / rate);
  return static_cast<std::uint64_t>(base + period * kJitterPercent[n % kJitterPercent.size()] / 100);
}

RawReport RawDeviceReports::Next() {
  std::size_t soonest = 0;
  for (std::size_t i = 1; i < next_.size(); ++i) {
    if (DueNanos(static_cast<int>(i + 1), next_[i]) < DueNanos(static_cast<int>(soonest + 1), next_[soonest])) soonest = i;
  }
  const int number = static_cast<int>(soonest + 1);
  const std::uint64_t n = next_[soonest]++;
  RawReport report;
  report.due_nanos = DueNanos(number, n);
  report.fields.device = static_cast<std::uint16_t>(number);
  report.fields.last_x = number;
  report.fields.last_y = n % 2 == 1 ? 1 : -1;
  return report;
}

std::vector<NumberedDevice> MadeUpRawDevices(int count) {
  std::vector<NumberedDevice> devices;
  for (int k = 1; k <= count; ++k) {
    char ids[32];
    std::snprintf(ids, sizeof ids, "VID_1209&PID_%04X", static_cast<unsigned>(k));
    NumberedDevice device;
    device.number = static_cast<std::uint16_t>(k);
    device.info.path = std::string(R"(\\?\HID#)") + ids + "#7&2a6b5c1&0&000" + std::to_string(k) +
                       "#{378de44c-56ef-11d1-bc8c-00a0c91e6bf6}";
    device.info.vendor_id = 0x1209;
    device.info.product_id = static_cast<std::uint16_t>(k);
    device.info.product = "vantrel-synth mouse " + std::to_string(k) + " (" +
                          std::to_string(kRawDeviceRateStep * static_cast<std::uint64_t>(k)) + " Hz)";
    devices.push_back(std::move(device));
  }
  return devices;
}

void RunRawDeviceProducer(EventPath& events, int count, const SynthStalls& stalls) {
  RawDeviceReports reports(count);
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const RawReport report = reports.Next();
    const StallFate fate = stalls.Fate(report.due_nanos);
    if (!fate.made) continue;
    std::this_thread::sleep_until(start + std::chrono::nanoseconds(fate.deliver_nanos));
    const RawMousePayload payload = BuildRawMousePayload(report.fields);
    (void)events.raw_mouse.Emit(payload);
  }
}

}  // namespace vantrel
