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

template <typename T>
void AppendOptionalNumber(std::string& out, const std::optional<T>& value) {
  out += value ? std::to_string(*value) : "null";
}

}  // namespace

PathIds ParseDevicePathIds(std::string_view path) noexcept {
  return {HexAfter(path, "VID_"), HexAfter(path, "PID_")};
}

std::uint16_t DeviceTable::Number(Handle handle) {
  if (handle == 0) return 0;
  for (std::size_t i = 0; i < fast_count_; ++i) {
    if (fast_[i].handle != handle) continue;
    if (!fast_[i].described) DescribeAgain(fast_[i]);
    return fast_[i].number;
  }
  {
    std::lock_guard lock(mutex_);
    const auto slow = std::find_if(slow_.begin(), slow_.end(), [&](const Known& k) { return k.handle == handle; });
    if (slow != slow_.end()) return slow->number;
  }
  // A handle never met: the system is asked outside the lock, then the table changes under it.
  RawDeviceInfo info = describe_(handle);
  const bool described = !info.path.empty();
  std::uint16_t number = 0;
  {
    std::lock_guard lock(mutex_);
    const auto same = std::find_if(devices_.begin(), devices_.end(), [&](const NumberedDevice& d) {
      return !info.path.empty() && d.info.path == info.path;
    });
    if (same != devices_.end()) {
      same->connected = true;
      number = same->number;
    } else {
      number = static_cast<std::uint16_t>(std::min<std::size_t>(devices_.size() + 1, 0xFFFF));
      devices_.push_back({number, std::move(info), true});
    }
    if (fast_count_ == fast_.size()) slow_.push_back({handle, number, described});
  }
  if (fast_count_ < fast_.size()) fast_[fast_count_++] = {handle, number, described};
  return number;
}

void DeviceTable::DescribeAgain(Known& known) {
  RawDeviceInfo info = describe_(known.handle);
  if (info.path.empty()) return;
  known.described = true;
  std::lock_guard lock(mutex_);
  devices_[known.number - 1].info = std::move(info);
}

void DeviceTable::MarkConnected(Handle handle, bool connected) {
  std::uint16_t number = 0;
  for (std::size_t i = 0; i < fast_count_ && number == 0; ++i) {
    if (fast_[i].handle == handle) number = fast_[i].number;
  }
  std::lock_guard lock(mutex_);
  if (number == 0) {
    const auto slow = std::find_if(slow_.begin(), slow_.end(), [&](const Known& k) { return k.handle == handle; });
    if (slow == slow_.end()) return;
    number = slow->number;
  }
  devices_[number - 1].connected = connected;
}

std::vector<NumberedDevice> DeviceTable::Devices() const {
  std::lock_guard lock(mutex_);
  return devices_;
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
    out += d.connected ? ",\"connected\":true}" : ",\"connected\":false}";
  }
  out += "]}";
  return out;
}

}  // namespace vantrel
