#include "capture/device_table.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/device_namer.hpp"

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

using Handle = DeviceTable::Handle;

// Handles as Windows gives them out: small, spaced values.
Handle HandleOf(std::size_t k) { return 0x10003 + 0x40 * k; }

// The reading thread's part: numbers from handles alone, each handle numbered once, a removed
// handle's value numbered afresh, and past capacity a number that names no device.
TEST(DeviceTableTest, NumbersHandlesByFirstReportAndAfreshAfterRemoval) {
  DeviceTable table;
  const auto number = [&](Handle h) { return table.Number(h); };
  EXPECT_EQ(number(0).number, 0);  // no handle: injected input
  EXPECT_FALSE(number(0).fresh);
  for (std::size_t k = 0; k < DeviceTable::kLiveHandles; ++k) {
    const DeviceTable::Numbered numbered = number(HandleOf(k));
    EXPECT_EQ(numbered.number, k + 1);
    EXPECT_TRUE(numbered.fresh);
  }
  for (std::size_t k = 0; k < DeviceTable::kLiveHandles; ++k) {
    const DeviceTable::Numbered again = number(HandleOf(k));
    EXPECT_EQ(again.number, k + 1);
    EXPECT_FALSE(again.fresh);
  }
  // As many handles at once as the table holds: one more is past its capacity, and stays so.
  EXPECT_EQ(number(7).number, DeviceTable::kPastCapacity);
  EXPECT_EQ(number(7).number, DeviceTable::kPastCapacity);

  // A removal frees its handle: the same value comes back as a new device.
  table.Forget(HandleOf(1));
  table.Forget(0x999);  // never numbered: nothing
  EXPECT_EQ(number(HandleOf(1)).number, DeviceTable::kLiveHandles + 1);
  EXPECT_EQ(number(7).number, DeviceTable::kPastCapacity);  // the table is full again
  std::vector<NumberedDevice> devices = table.Devices();
  ASSERT_EQ(devices.size(), DeviceTable::kLiveHandles + 1);
  EXPECT_FALSE(devices[1].connected);
  EXPECT_TRUE(devices[0].connected && devices.back().connected);
  for (const NumberedDevice& d : devices) {
    EXPECT_FALSE(d.name_known);
    EXPECT_EQ(d.info.path, "");
    EXPECT_EQ(d.name_pending, d.connected);
  }

  // Plugged in and out for a long run beside the others: the map's forgotten slots are cleared as
  // it goes, every number is new until the run's numbers are used up, then past capacity.
  table.Forget(HandleOf(2));
  for (std::size_t n = DeviceTable::kLiveHandles + 2; n <= DeviceTable::kMaxDevices + 3; ++n) {
    const Handle h = HandleOf(1000 + n % 5);
    const std::uint16_t expected = n <= DeviceTable::kMaxDevices ? static_cast<std::uint16_t>(n) : DeviceTable::kPastCapacity;
    EXPECT_EQ(number(h).number, expected) << n;
    EXPECT_EQ(number(h).number, expected) << n;
    table.Forget(h);
  }
  for (std::size_t k = 0; k < DeviceTable::kLiveHandles; ++k) {
    if (k == 1 || k == 2) continue;
    EXPECT_EQ(number(HandleOf(k)).number, k + 1) << k;
  }
  EXPECT_EQ(table.Devices().size(), DeviceTable::kMaxDevices);
}

// The namer's part, on a clock of its own: each device asked about once it is numbered; one that
// cannot be named yet asked again after a pause that doubles, a bounded number of times; a
// removed one no more, and an answer about it once removed dropped.
TEST(DeviceTableTest, NamesAreAskedForAfterNumberingWithABoundedBackOff) {
  DeviceTable table;
  constexpr std::uint64_t kStart = 1'000'000'000;
  EXPECT_FALSE(table.NextToName(kStart).now);
  EXPECT_FALSE(table.NextToName(kStart).due_nanos);
  ASSERT_EQ(table.Number(0x10).number, 1);
  ASSERT_EQ(table.Number(0x20).number, 2);
  ASSERT_EQ(table.Number(0x30).number, 3);

  // Device 1 is named at once.
  DeviceTable::NextAsk next = table.NextToName(kStart);
  ASSERT_TRUE(next.now);
  EXPECT_EQ(next.now->number, 1);
  EXPECT_EQ(next.now->handle, 0x10u);
  RawDeviceInfo named;
  named.path = "mouse a";
  named.vendor_id = 0x046D;
  table.Named(*next.now, named, kStart);

  // Device 2's driver is not up: asked again after 25, 50, 100 ms, ... at most 5 s apart, ten
  // times in all.
  std::uint64_t now = kStart;
  std::vector<std::uint64_t> pauses;
  int asks_of_2 = 0;
  for (;;) {
    next = table.NextToName(now);
    if (!next.now) {
      if (!next.due_nanos) break;
      ASSERT_GT(*next.due_nanos, now);
      EXPECT_FALSE(table.NextToName(*next.due_nanos - 1).now);
      pauses.push_back(*next.due_nanos - now);
      now = *next.due_nanos;
      continue;
    }
    if (next.now->number == 3) {
      // Device 3 is removed while it is being asked about; the answer names its handle's next owner.
      table.Forget(0x30);
      RawDeviceInfo other;
      other.path = "someone else";
      table.Named(*next.now, other, now);
      continue;
    }
    EXPECT_EQ(next.now->number, 2);
    ASSERT_LT(asks_of_2++, DeviceTable::kNameAsks);
    table.Named(*next.now, {}, now);
  }
  EXPECT_EQ(asks_of_2, DeviceTable::kNameAsks);
  const std::vector<std::uint64_t> expected = {25'000'000,    50'000'000,    100'000'000,   200'000'000, 400'000'000,
                                               800'000'000,   1'600'000'000, 3'200'000'000, 5'000'000'000};
  EXPECT_EQ(pauses, expected);

  const std::vector<NumberedDevice> devices = table.Devices();
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_TRUE(devices[0].name_known);
  EXPECT_FALSE(devices[0].name_pending);
  EXPECT_EQ(devices[0].info.path, "mouse a");
  EXPECT_EQ(devices[0].info.vendor_id, 0x046D);
  EXPECT_FALSE(devices[1].name_known);  // given up
  EXPECT_FALSE(devices[1].name_pending);
  EXPECT_FALSE(devices[2].name_known);
  EXPECT_FALSE(devices[2].connected);
  EXPECT_EQ(devices[2].info.path, "");
}

template <typename Condition>
bool WaitFor(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The three parties at once (run under TSan too): a reading thread numbering 64 handles report
// after report, while the namer's thread asks a system that holds the first ask back until the
// reading thread has gone on without it, and a reader copies the list. Numbers come first, names
// later, and each name lands on its own number.
TEST(DeviceTableTest, NumbersComeAtOnceWhileTheNamerAndReadersRunBeside) {
  constexpr std::size_t kHandles = 64;
  auto table = std::make_shared<DeviceTable>();
  std::atomic<bool> let_names_out{false};
  std::atomic<int> asks{0};
  auto describe = [&](Handle handle) {
    ++asks;
    while (!let_names_out.load()) std::this_thread::yield();
    RawDeviceInfo info;
    info.path = "mouse at " + std::to_string(handle);
    return info;
  };
  std::atomic<bool> reading{true};
  std::atomic<std::size_t> listed{0};
  std::thread reader([&] {
    while (reading.load()) listed.store(DevicesJson(table->Devices()).size());
  });
  {
    DeviceNamer namer(table, describe);
    for (int round = 0; round < 50; ++round) {
      for (std::size_t k = 0; k < kHandles; ++k) {
        const DeviceTable::Numbered numbered = table->Number(HandleOf(k));
        ASSERT_EQ(numbered.number, k + 1);
        if (numbered.fresh) namer.Wake();
      }
    }
    // Every report numbered while the first ask was still held back.
    EXPECT_LE(asks.load(), 1);
    for (const NumberedDevice& d : table->Devices()) EXPECT_TRUE(!d.name_known && d.name_pending) << d.number;
    let_names_out = true;
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<NumberedDevice> devices = table->Devices();
      return std::all_of(devices.begin(), devices.end(), [](const NumberedDevice& d) { return d.name_known; });
    }));
  }
  reading = false;
  reader.join();
  const std::vector<NumberedDevice> devices = table->Devices();
  ASSERT_EQ(devices.size(), kHandles);
  for (std::size_t k = 0; k < kHandles; ++k) {
    EXPECT_EQ(devices[k].info.path, "mouse at " + std::to_string(HandleOf(k)));
  }
  EXPECT_EQ(asks.load(), static_cast<int>(kHandles));
  EXPECT_GT(listed.load(), 0u);
}

TEST(DeviceTableTest, JsonNamesEveryFieldAndEscapesText) {
  std::vector<NumberedDevice> devices(2);
  devices[0].number = 1;
  devices[0].info = {R"(\\?\HID#VID_845E&PID_0001#0)", 0x845E, 0x0001, "Wine \"mouse\"\t\xC3\xA9"};
  devices[1].number = 2;
  devices[1].name_known = false;
  devices[1].name_pending = true;
  EXPECT_EQ(DevicesJson(devices),
            R"({"devices":[{"number":1,"path":"\\\\?\\HID#VID_845E&PID_0001#0","vendor_id":33886,"product_id":1,)"
            R"("product":"Wine \"mouse\"\u0009)"
            "\xC3\xA9"
            R"(","connected":true,"name_known":true,"name_pending":false},)"
            R"({"number":2,"path":"","vendor_id":null,"product_id":null,"product":null,)"
            R"("connected":true,"name_known":false,"name_pending":true}]})");
  EXPECT_EQ(DevicesJson({}), R"({"devices":[]})");
}

}  // namespace
}  // namespace vantrel
