#include "capture/device_table.hpp"

#include <algorithm>
#include <cctype>

#include "common/json_text.hpp"

namespace vantrel {

namespace {

std::optional<std::uint16_t> HexAfter(std::string_view path, std::string_view key) {
  for (std::size_t at = 0; at + key.size() + 4 <= path.size(); ++at) {
    bool matches = true;
    for (std::size_t i = 0; i < key.size() && matches; ++i) {
      const char c = path[at + i];
      matches = (c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) == key[i];
    }
    if (!matches) continue;
    std::uint16_t value = 0;
    std::size_t digits = 0;
    for (; digits < 4; ++digits) {
      const char c = path[at + key.size() + digits];
      int nibble = -1;
      if (c >= '0' && c <= '9') nibble = c - '0';
      if (c >= 'a' && c <= 'f') nibble = c - 'a' + 10;
      if (c >= 'A' && c <= 'F') nibble = c - 'A' + 10;
      if (nibble < 0) break;
      value = static_cast<std::uint16_t>((value << 4) | nibble);
    }
    // Four digits and then the end of the field: "VID_045E&" or "VID_045E#".
    const std::size_t after = at + key.size() + 4;
    const bool ends = after == path.size() || !std::isxdigit(static_cast<unsigned char>(path[after]));
    if (digits == 4 && ends) return value;
  }
  return std::nullopt;
}

// Where a handle's search starts: handles are small multiples, so their bits are mixed.
std::size_t Home(std::uintptr_t handle, std::size_t slots) noexcept {
  return static_cast<std::size_t>((static_cast<std::uint64_t>(handle) * 0x9E3779B97F4A7C15ull) >> 32) % slots;
}

template <typename T>
void AppendOptionalNumber(std::string& out, const std::optional<T>& value) {
  out += value ? std::to_string(*value) : "null";
}

}  // namespace

PathIds ParseDevicePathIds(std::string_view path) noexcept {
  return {HexAfter(path, "VID_"), HexAfter(path, "PID_")};
}

DeviceTable::DeviceTable() : entries_(std::make_unique<Entry[]>(kMaxDevices)) {}

DeviceTable::~DeviceTable() = default;

std::size_t DeviceTable::Find(Handle handle) const noexcept {
  for (std::size_t n = 0, i = Home(handle, kSlots); n < kSlots; ++n, i = (i + 1) % kSlots) {
    const Slot& slot = slots_[i];
    if (slot.state == SlotState::kEmpty) return kSlots;
    if (slot.state == SlotState::kUsed && slot.handle == handle) return i;
  }
  return kSlots;
}

void DeviceTable::Insert(Handle handle, std::uint16_t number) noexcept {
  // Forgotten slots still lengthen the probes; past three quarters in use they are cleared, so an
  // empty slot always ends a search.
  if (live_ + forgotten_ + 1 > kSlots * 3 / 4) Rebuild();
  for (std::size_t i = Home(handle, kSlots);; i = (i + 1) % kSlots) {
    Slot& slot = slots_[i];
    if (slot.state == SlotState::kUsed) continue;
    if (slot.state == SlotState::kForgotten) --forgotten_;
    slot = {handle, number, SlotState::kUsed};
    ++live_;
    return;
  }
}

void DeviceTable::Rebuild() noexcept {
  spare_ = slots_;
  slots_.fill({});
  live_ = 0;
  forgotten_ = 0;
  for (const Slot& slot : spare_) {
    if (slot.state == SlotState::kUsed) Insert(slot.handle, slot.number);
  }
}

DeviceTable::Numbered DeviceTable::Number(Handle handle) noexcept {
  if (handle == 0) return {};
  if (const std::size_t at = Find(handle); at != kSlots) return {slots_[at].number, false};
  if (live_ == kLiveHandles) return {kPastCapacity, false};
  if (numbers_given_ == kMaxDevices) {
    Insert(handle, kPastCapacity);
    return {kPastCapacity, false};
  }
  entries_[numbers_given_].handle.store(handle, std::memory_order_relaxed);
  const auto number = static_cast<std::uint16_t>(++numbers_given_);
  published_.store(numbers_given_, std::memory_order_release);
  Insert(handle, number);
  return {number, true};
}

void DeviceTable::Forget(Handle handle) noexcept {
  const std::size_t at = Find(handle);
  if (at == kSlots) return;
  Slot& slot = slots_[at];
  if (slot.number != kPastCapacity) entries_[slot.number - 1].connected.store(false, std::memory_order_release);
  slot.state = SlotState::kForgotten;
  --live_;
  ++forgotten_;
}

DeviceTable::NextAsk DeviceTable::NextToName(std::uint64_t now_nanos) {
  const std::size_t count = published_.load(std::memory_order_acquire);
  NextAsk next;
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& entry = entries_[i];
    if (entry.name_known || entry.asks >= kNameAsks || !entry.connected.load(std::memory_order_acquire)) continue;
    if (entry.next_ask_nanos <= now_nanos) {
      next.now = ToName{static_cast<std::uint16_t>(i + 1), entry.handle.load(std::memory_order_relaxed)};
      next.due_nanos.reset();
      return next;
    }
    next.due_nanos = std::min(next.due_nanos.value_or(entry.next_ask_nanos), entry.next_ask_nanos);
  }
  return next;
}

void DeviceTable::Named(ToName device, RawDeviceInfo info, std::uint64_t now_nanos) {
  if (device.number == 0 || device.number > published_.load(std::memory_order_acquire)) return;
  std::lock_guard lock(mutex_);
  Entry& entry = entries_[device.number - 1];
  if (!entry.connected.load(std::memory_order_acquire)) return;
  ++entry.asks;
  if (!info.path.empty()) {
    entry.info = std::move(info);
    entry.name_known = true;
    return;
  }
  const int doublings = std::min(entry.asks - 1, 30);
  entry.next_ask_nanos = now_nanos + std::min(kFirstPauseNanos << doublings, kLongestPauseNanos);
}

std::vector<NumberedDevice> DeviceTable::Devices() const {
  const std::size_t count = published_.load(std::memory_order_acquire);
  std::vector<NumberedDevice> devices;
  devices.reserve(count);
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < count; ++i) {
    const Entry& entry = entries_[i];
    const bool connected = entry.connected.load(std::memory_order_acquire);
    devices.push_back({static_cast<std::uint16_t>(i + 1), entry.info, connected, entry.name_known,
                       !entry.name_known && connected && entry.asks < kNameAsks});
  }
  return devices;
}

std::string DevicesJson(const std::vector<NumberedDevice>& devices) {
  std::string out = "{\"devices\":[";
  for (std::size_t i = 0; i < devices.size(); ++i) {
    const NumberedDevice& d = devices[i];
    if (i > 0) out += ',';
    out += "{\"number\":" + std::to_string(d.number) + ",\"path\":";
    AppendJsonString(out, d.info.path);
    out += ",\"vendor_id\":";
    AppendOptionalNumber(out, d.info.vendor_id);
    out += ",\"product_id\":";
    AppendOptionalNumber(out, d.info.product_id);
    out += ",\"product\":";
    if (d.info.product) {
      AppendJsonString(out, *d.info.product);
    } else {
      out += "null";
    }
    out += d.connected ? ",\"connected\":true" : ",\"connected\":false";
    out += d.name_known ? ",\"name_known\":true" : ",\"name_known\":false";
    out += d.name_pending ? ",\"name_pending\":true}" : ",\"name_pending\":false}";
  }
  out += "]}";
  return out;
}

}  // namespace vantrel
