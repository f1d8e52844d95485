#pragma once

#include <windows.h>

#include "capture/device_table.hpp"

namespace vantrel {

// What Windows says about a Raw Input device handle: its path (RIDI_DEVICENAME), its vendor and
// product ids (RIDI_DEVICEINFO for a HID device, else read from the path) and its HID product
// string (HidD_GetProductString on the device opened with no access; none where that fails, as
// it does for devices Windows keeps to itself). A handle Windows no longer knows gives an empty
// path. Opens the device: call it once per device, not per report.
[[nodiscard]] RawDeviceInfo DescribeRawInputDevice(HANDLE device);

}  // namespace vantrel
