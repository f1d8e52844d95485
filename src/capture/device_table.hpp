#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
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
  RawDeviceInfo info;  // empty until the system has named the device
  bool connected = true;
  bool name_known = true;     // the system has given the device's path
  bool name_pending = false;  // not known yet, and the system will be asked again
};

// The vendor and product ids a device path carries ("...VID_045E&PID_0040..."), each when present
// as exactly four hex digits.
struct PathIds {
  std::optional<std::uint16_t> vendor_id;
  std::optional<std::uint16_t> product_id;
};
[[nodiscard]] PathIds ParseDevicePathIds(std::string_view path) noexcept;

// The run's numbering of the device handles that report: 1, 2, ... in the order each first
// reports; 0 stands for a report that names no device. A handle is forgotten when its device is
// removed, so a handle value the system gives out again is numbered afresh (a device plugged in
// again is a new number; the old one stays listed, disconnected).
//
// Three parties, none of which waits for another per report:
// - the thread that reads the reports numbers handles (Number) and forgets them (Forget): a map
//   of fixed size only it touches, no lock, no allocation, no call to the system;
// - a namer asks the system about each numbered device away from that thread (NextToName, Named),
//   a bounded number of times with a growing pause between asks;
// - any thread copies the list (Devices), under a mutex only the namer and readers take.
// Numbers are published to the others with atomics: a number's handle is stored before the count
// of numbers that covers it.
class DeviceTable {
 public:
  using Handle = std::uintptr_t;

  // Numbers given in one run; past them, and past kLiveHandles handles known at once, reports
  // carry kPastCapacity (listed nowhere).
  static constexpr std::size_t kMaxDevices = 1024;
  static constexpr std::size_t kLiveHandles = 256;
  static constexpr std::uint16_t kPastCapacity = 0xFFFF;
  // How often the system is asked to name one device, and the pause after the first failed ask
  // (doubled after each, up to kLongestPauseNanos): about 11 s in all, long enough for a driver
  // that is still starting.
  static constexpr int kNameAsks = 10;
  static constexpr std::uint64_t kFirstPauseNanos = 25'000'000;
  static constexpr std::uint64_t kLongestPauseNanos = 5'000'000'000;

  DeviceTable();
  DeviceTable(const DeviceTable&) = delete;
  DeviceTable& operator=(const DeviceTable&) = delete;
  ~DeviceTable();

  // The reading thread's. `fresh`: the handle was numbered now, so there is a device to name.
  struct Numbered {
    std::uint16_t number = 0;
    bool fresh = false;
  };
  [[nodiscard]] Numbered Number(Handle handle) noexcept;
  // A removal (GIDC_REMOVAL): the device is marked disconnected and its handle forgotten.
  void Forget(Handle handle) noexcept;

  // The namer's. The device to ask about now, else when the next ask is due (neither: none left).
  struct ToName {
    std::uint16_t number = 0;
    Handle handle = 0;
  };
  struct NextAsk {
    std::optional<ToName> now;
    std::optional<std::uint64_t> due_nanos;
  };
  [[nodiscard]] NextAsk NextToName(std::uint64_t now_nanos);
  // What the system answered (an empty path: it could not name the device). An answer for a
  // device removed meanwhile is dropped: its handle may already be another device's.
  void Named(ToName device, RawDeviceInfo info, std::uint64_t now_nanos);

  // Copies of the numbered devices, in number order. Any thread.
  [[nodiscard]] std::vector<NumberedDevice> Devices() const;

 private:
  static constexpr std::size_t kSlots = 2 * kLiveHandles;  // at most half live: short probes

  enum class SlotState : std::uint8_t { kEmpty, kUsed, kForgotten };
  struct Slot {
    Handle handle = 0;
    std::uint16_t number = 0;
    SlotState state = SlotState::kEmpty;
  };
  struct Entry {
    std::atomic<Handle> handle{0};
    std::atomic<bool> connected{true};
    // Under mutex_.
    RawDeviceInfo info;
    bool name_known = false;
    int asks = 0;
    std::uint64_t next_ask_nanos = 0;
  };

  [[nodiscard]] std::size_t Find(Handle handle) const noexcept;  // kSlots when absent
  void Insert(Handle handle, std::uint16_t number) noexcept;
  void Rebuild() noexcept;

  // The reading thread's own.
  std::array<Slot, kSlots> slots_{};
  std::array<Slot, kSlots> spare_{};  // for Rebuild, so that it allocates nothing
  std::size_t live_ = 0;
  std::size_t forgotten_ = 0;
  std::size_t numbers_given_ = 0;

  std::unique_ptr<Entry[]> entries_;  // index = number - 1
  std::atomic<std::size_t> published_{0};
  mutable std::mutex mutex_;
};

// {"devices":[{"number":1,"path":"...","vendor_id":34910,"product_id":1,"product":null,
// "connected":true,"name_known":true,"name_pending":false}, ...]}: what GET /devices.json answers
// and what a saved capture keeps.
[[nodiscard]] std::string DevicesJson(const std::vector<NumberedDevice>& devices);

}  // namespace vantrel
