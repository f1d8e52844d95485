#include "capture/raw_device_info.hpp"

// MinGW's hidsdi.h declares C functions without C linkage; MSVC's wraps itself.
extern "C" {
#include <hidsdi.h>
}

#include <array>
#include <string>
#include <vector>

#include "common/wide_text.hpp"
#include "common/windows_handles.hpp"

namespace vantrel {

namespace {

std::wstring DevicePath(HANDLE device) {
  UINT characters = 0;
  if (GetRawInputDeviceInfoW(device, RIDI_DEVICENAME, nullptr, &characters) != 0 || characters == 0) return {};
  std::wstring path(characters, L'\0');
  const UINT copied = GetRawInputDeviceInfoW(device, RIDI_DEVICENAME, path.data(), &characters);
  if (copied == static_cast<UINT>(-1) || copied == 0) return {};
  path.resize(wcsnlen(path.c_str(), path.size()));
  return path;
}

std::optional<std::string> ProductString(const std::wstring& path) {
  // No access asked: enough for the product string, and allowed for a mouse Windows holds open.
  UniqueFileHandle file(CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return std::nullopt;
  // A USB string descriptor holds at most 126 UTF-16 units.
  std::array<wchar_t, 127> text{};
  if (!HidD_GetProductString(file.get(), text.data(), static_cast<ULONG>((text.size() - 1) * sizeof(wchar_t)))) {
    return std::nullopt;
  }
  const std::wstring product(text.data(), wcsnlen(text.data(), text.size()));
  if (product.empty()) return std::nullopt;
  return ToUtf8(WideView(product));
}

}  // namespace

RawDeviceInfo DescribeRawInputDevice(HANDLE device) {
  RawDeviceInfo info;
  const std::wstring path = DevicePath(device);
  if (path.empty()) return info;
  info.path = ToUtf8(WideView(path));
  const PathIds from_path = ParseDevicePathIds(info.path);
  info.vendor_id = from_path.vendor_id;
  info.product_id = from_path.product_id;
  RID_DEVICE_INFO device_info{};
  device_info.cbSize = sizeof device_info;
  UINT size = sizeof device_info;
  if (GetRawInputDeviceInfoW(device, RIDI_DEVICEINFO, &device_info, &size) != static_cast<UINT>(-1) &&
      device_info.dwType == RIM_TYPEHID) {
    info.vendor_id = static_cast<std::uint16_t>(device_info.hid.dwVendorId);
    info.product_id = static_cast<std::uint16_t>(device_info.hid.dwProductId);
  }
  info.product = ProductString(path);
  return info;
}

}  // namespace vantrel
