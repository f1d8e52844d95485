#include "capture/device_namer.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

namespace vantrel {

namespace {

std::uint64_t SteadyNanos() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

}  // namespace

DeviceNamer::DeviceNamer(std::shared_ptr<DeviceTable> table, Describe describe)
    : table_(std::move(table)), describe_(std::move(describe)) {
  // Without its thread devices are still numbered, and stay unnamed.
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
  }
}

DeviceNamer::~DeviceNamer() {
  stopping_.store(true);
  signal_.Wake();
  if (thread_.joinable()) thread_.join();
}

void DeviceNamer::Wake() noexcept { signal_.Wake(); }

// A text that could not be made (no memory) counts as a device not named this time.
RawDeviceInfo DeviceNamer::DescribeWithoutThrowing(DeviceTable::Handle handle) noexcept {
  try {
    return describe_(handle);
  } catch (...) {
    return {};
  }
}

void DeviceNamer::Run() {
  while (!stopping_.load()) {
    const std::uint64_t now = SteadyNanos();
    const DeviceTable::NextAsk next = table_->NextToName(now);
    if (next.now) {
      table_->Named(*next.now, DescribeWithoutThrowing(next.now->handle), SteadyNanos());
      continue;
    }
    std::optional<std::chrono::nanoseconds> limit;
    if (next.due_nanos) limit = std::chrono::nanoseconds(*next.due_nanos - now);
    signal_.Wait(limit);
  }
}

}  // namespace vantrel
