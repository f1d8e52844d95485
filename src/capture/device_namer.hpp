#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "capture/device_table.hpp"
#include "capture/wake_signal.hpp"

namespace vantrel {

// Names the devices a DeviceTable numbers, on a thread of its own: asking the system about a
// device (RIDI_DEVICENAME, opening it for its product string) can take milliseconds, more for a
// device that is waking, and the thread that stamps reports must never wait for that. The thread
// starts with the namer and sleeps until woken or until a failed ask is due again; the destructor
// stops it, waiting for an ask in progress to end.
class DeviceNamer {
 public:
  using Describe = std::function<RawDeviceInfo(DeviceTable::Handle)>;

  DeviceNamer(std::shared_ptr<DeviceTable> table, Describe describe);
  DeviceNamer(const DeviceNamer&) = delete;
  DeviceNamer& operator=(const DeviceNamer&) = delete;
  ~DeviceNamer();

  // There is a fresh number to name. Never waits; any thread.
  void Wake() noexcept;

 private:
  void Run();
  [[nodiscard]] RawDeviceInfo DescribeWithoutThrowing(DeviceTable::Handle handle) noexcept;

  std::shared_ptr<DeviceTable> table_;
  Describe describe_;
  WakeSignal signal_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;  // started once the rest exists
};

}  // namespace vantrel
