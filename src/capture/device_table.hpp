#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// What the system says about one pointing device.
struct RawDeviceInfo {
  std::string path;  // RIDI_DEVICENAME, UTF-8
  std::optional<std::uint16_t> vendor_id;
  std::optional<std::uint16_t> product_id;
  std::optional<std::string> product;  // the HID product string, UTF-8, where the device gives one
};

// One numbered device as /devices.json lists it.
struct NumberedDevice {
  std::uint16_t number = 0;
  RawDeviceInfo info;
  bool connected = true;
};

// The vendor and product ids a device path carries ("...VID_045E&PID_0040..."), each when present
// as exactly four hex digits.
struct PathIds {
  std::optional<std::uint16_t> vendor_id;
  std::optional<std::uint16_t> product_id;
};
[[nodiscard]] PathIds ParseDevicePathIds(std::string_view path) noexcept;

// The run's numbering of the devices that report: 1, 2, ... in the order each first reports; 0
// stands for a report that names no device. A device seen again under a new handle (unplugged
// and plugged in again) keeps its number, found by its path.
//
// One thread (the one that reads the reports) numbers and marks; any thread may read the table.
// A known handle's number is found in an array only that thread touches, with no lock; the
// table's mutex is taken only when a device is new or changes, and by a reader for as long as it
// takes to copy the table. A device the system could not name yet (no path: its driver is not
// up) is asked about again at its next report, until it can.
class DeviceTable {
 public:
  using Handle = std::uintptr_t;
  using Describe = std::function<RawDeviceInfo(Handle)>;

  // Handles remembered without a lock; more devices than this still get numbers, found under
  // the mutex.
  static constexpr std::size_t kFastHandles = 32;

  // `describe` asks the system about a handle met for the first time; called on the numbering
  // thread, outside the lock.
  explicit DeviceTable(Describe describe) : describe_(std::move(describe)) {}
  DeviceTable(const DeviceTable&) = delete;
  DeviceTable& operator=(const DeviceTable&) = delete;

  // The number for a report's device handle (0 for none), numbering a new device.
  [[nodiscard]] std::uint16_t Number(Handle handle);

  // An arrival or removal (WM_INPUT_DEVICE_CHANGE). Only devices that have reported are listed,
  // so this changes nothing for a handle never numbered.
  void MarkConnected(Handle handle, bool connected);

  // Copies of the numbered devices, in number order. Any thread.
  [[nodiscard]] std::vector<NumberedDevice> Devices() const;

 private:
  struct Known {
    Handle handle = 0;
    std::uint16_t number = 0;
    bool described = true;  // false while the system could not name the device yet
  };

  void DescribeAgain(Known& known);

  Describe describe_;
  // The numbering thread's own.
  std::array<Known, kFastHandles> fast_{};
  std::size_t fast_count_ = 0;

  mutable std::mutex mutex_;
  std::vector<NumberedDevice> devices_;  // index = number - 1
  std::vector<Known> slow_;              // handles past the fast array
};

// {"devices":[{"number":1,"path":"...","vendor_id":34910,"product_id":1,"product":null,
// "connected":true}, ...]}: what GET /devices.json answers and what a saved capture keeps.
[[nodiscard]] std::string DevicesJson(const std::vector<NumberedDevice>& devices);

}  // namespace vantrel
