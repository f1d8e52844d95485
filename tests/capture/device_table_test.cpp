#include "capture/device_table.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(DeviceTableTest, IdsComeFromThePathWhereItHasThem) {
  struct Case {
    const char* path;
    std::optional<std::uint16_t> vendor_id;
    std::optional<std::uint16_t> product_id;
  };
  const std::vector<Case> cases = {
      {R"(\\?\HID#VID_845E&PID_0001#0&0000&0&0#{378de44c-56ef-11d1-bc8c-00a0c91e6bf6})", 0x845E, 0x0001},
      {R"(\\?\hid#vid_046d&pid_c08b&mi_00#7&1b2c&0&0000#{378de44c-56ef-11d1-bc8c-00a0c91e6bf6})", 0x046D, 0xC08B},
      {R"(\\?\HID#{00001124-0000-1000-8000-00805f9b34fb}_VID&0002046d_PID&b01a#9&2f&0&0000#{...})", std::nullopt,
       std::nullopt},
      {R"(\\?\ACPI#PNP0F13#4&1d7a&0#{378de44c-56ef-11d1-bc8c-00a0c91e6bf6})", std::nullopt, std::nullopt},
      {"VID_12&PID_12345", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const PathIds ids = ParseDevicePathIds(c.path);
    EXPECT_EQ(ids.vendor_id, c.vendor_id);
    EXPECT_EQ(ids.product_id, c.product_id);
  }
}

// A system with these devices behind these handles; counts what it was asked.
struct FakeSystem {
  std::map<DeviceTable::Handle, std::string> paths;
  std::map<DeviceTable::Handle, int> asked;

  DeviceTable::Describe Describe() {
    return [this](DeviceTable::Handle handle) {
      ++asked[handle];
      RawDeviceInfo info;
      info.path = paths[handle];
      return info;
    };
  }
};

TEST(DeviceTableTest, NumbersDevicesInTheOrderTheyFirstReport) {
  FakeSystem system;
  for (DeviceTable::Handle h = 1; h <= 40; ++h) system.paths[h * 0x10] = "device " + std::to_string(h);
  system.paths[0x999] = "device 2";  // device 2 plugged in again under a new handle
  DeviceTable table(system.Describe());

  EXPECT_EQ(table.Number(0), 0);  // no handle: injected input
  EXPECT_EQ(table.Number(0x20), 1);
  EXPECT_EQ(table.Number(0x10), 2);
  EXPECT_EQ(table.Number(0x20), 1);
  EXPECT_EQ(table.Number(0x10), 2);
  // Past the handles kept without a lock, numbers go on and stay the same.
  for (DeviceTable::Handle h = 3; h <= 40; ++h) EXPECT_EQ(table.Number(h * 0x10), h);
  for (DeviceTable::Handle h = 3; h <= 40; ++h) EXPECT_EQ(table.Number(h * 0x10), h);
  table.MarkConnected(0x20, false);
  EXPECT_EQ(table.Number(0x999), 1);

  for (DeviceTable::Handle h = 1; h <= 40; ++h) EXPECT_EQ(system.asked[h * 0x10], 1) << h;
  EXPECT_EQ(system.asked.count(0), 0u);
  const std::vector<NumberedDevice> devices = table.Devices();
  ASSERT_EQ(devices.size(), 40u);
  EXPECT_EQ(devices[0].info.path, "device 2");
  EXPECT_EQ(devices[1].info.path, "device 1");
  EXPECT_TRUE(devices[0].connected);  // back under its new handle
  EXPECT_EQ(devices[39].number, 40);
}

TEST(DeviceTableTest, ADeviceNotYetNamedIsAskedAgainUntilItIs) {
  FakeSystem system;
  DeviceTable table(system.Describe());
  EXPECT_EQ(table.Number(3), 1);
  EXPECT_EQ(table.Number(3), 1);
  EXPECT_EQ(table.Devices().at(0).info.path, "");
  system.paths.insert_or_assign(3, "named");
  EXPECT_EQ(table.Number(3), 1);
  EXPECT_EQ(table.Number(3), 1);
  EXPECT_EQ(table.Devices().at(0).info.path, "named");
  EXPECT_EQ(system.asked[3], 3);
}

TEST(DeviceTableTest, ArrivalsAndRemovalsMarkOnlyNumberedDevices) {
  FakeSystem system;
  system.paths.emplace(7, "mouse a");
  DeviceTable table(system.Describe());
  table.MarkConnected(5, true);  // arrived but never reported: not listed
  EXPECT_TRUE(table.Devices().empty());
  (void)table.Number(7);
  table.MarkConnected(7, false);
  EXPECT_FALSE(table.Devices().at(0).connected);
  table.MarkConnected(7, true);
  EXPECT_TRUE(table.Devices().at(0).connected);
  EXPECT_EQ(system.asked.count(5), 0u);
}

TEST(DeviceTableTest, JsonNamesEveryFieldAndEscapesText) {
  std::vector<NumberedDevice> devices(2);
  devices[0].number = 1;
  devices[0].info = {R"(\\?\HID#VID_845E&PID_0001#0)", 0x845E, 0x0001, "Wine \"mouse\"\t\xC3\xA9"};
  devices[1].number = 2;
  devices[1].info.path = "path";
  devices[1].connected = false;
  EXPECT_EQ(DevicesJson(devices),
            R"({"devices":[{"number":1,"path":"\\\\?\\HID#VID_845E&PID_0001#0","vendor_id":33886,"product_id":1,)"
            R"("product":"Wine \"mouse\"\u0009)"
            "\xC3\xA9"
            R"(","connected":true},{"number":2,"path":"path","vendor_id":null,"product_id":null,"product":null,)"
            R"("connected":false}]})");
  EXPECT_EQ(DevicesJson({}), R"({"devices":[]})");
}

}  // namespace
}  // namespace vantrel
