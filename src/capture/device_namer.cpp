#include "capture/device_namer.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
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
    : table_(std::move(table)), describe_(std::move(describe)), thread_([this] { Run(); }) {}

DeviceNamer::~DeviceNamer() {
  stopping_.store(true);
  signal_.Wake();
  thread_.join();
}

void DeviceNamer::Wake() noexcept { signal_.Wake(); }

void DeviceNamer::Run() {
  while (!stopping_.load()) {
    const std::uint64_t now = SteadyNanos();
    const DeviceTable::NextAsk next = table_->NextToName(now);
    if (next.now) {
      RawDeviceInfo info = describe_(next.now->handle);
      table_->Named(*next.now, std::move(info), SteadyNanos());
      continue;
    }
    std::optional<std::chrono::nanoseconds> limit;
    if (next.due_nanos) limit = std::chrono::nanoseconds(*next.due_nanos - now);
    signal_.Wait(limit);
  }
}

}  // namespace vantrel
