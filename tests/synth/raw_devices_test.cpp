#include "synth/raw_devices.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace vantrel {
namespace {

constexpr std::uint64_t kNanosPerSecond = 1'000'000'000;

TEST(RawDevicesTest, EachDeviceReportsAtItsRateWithItsCountsInDueOrder) {
  for (const int count : {1, 2, 4}) {
    SCOPED_TRACE(count);
    RawDeviceReports reports(count);
    std::vector<std::uint64_t> reported(count + 1, 0);
    std::vector<std::uint64_t> last_due(count + 1, 0);
    std::vector<std::int64_t> sum_x(count + 1, 0);
    std::vector<std::int64_t> sum_y(count + 1, 0);
    std::uint64_t previous_due = 0;
    for (RawReport report = reports.Next(); report.due_nanos <= 7 * kNanosPerSecond; report = reports.Next()) {
      ASSERT_GE(report.due_nanos, previous_due);
      previous_due = report.due_nanos;
      const int k = report.fields.device;
      ASSERT_GE(k, 1);
      ASSERT_LE(k, count);
      const double period = static_cast<double>(kNanosPerSecond) / (1000.0 * k);
      if (reported[k] > 0) {
        // Jitter as a real poll's: never more than a tenth of the period off.
        ASSERT_NEAR(static_cast<double>(report.due_nanos - last_due[k]), period, 0.1 * period);
      }
      last_due[k] = report.due_nanos;
      ++reported[k];
      sum_x[k] += report.fields.last_x;
      sum_y[k] += report.fields.last_y;
      EXPECT_EQ(report.fields.button_flags, 0);
    }
    for (int k = 1; k <= count; ++k) {
      SCOPED_TRACE(k);
      // Seven seconds hold a whole number of jitter cycles: the last report is exactly on time.
      EXPECT_EQ(reported[k], 7000u * static_cast<std::uint64_t>(k));
      EXPECT_EQ(last_due[k], 7 * kNanosPerSecond);
      EXPECT_EQ(sum_x[k], static_cast<std::int64_t>(reported[k]) * k);
      EXPECT_EQ(sum_y[k], 0);
    }
  }
}

TEST(RawDevicesTest, DevicesAreListedWithIdsAndNames) {
  const std::vector<NumberedDevice> devices = MadeUpRawDevices(2);
  ASSERT_EQ(devices.size(), 2u);
  EXPECT_EQ(devices[1].number, 2);
  EXPECT_EQ(devices[1].info.product, "vantrel-synth mouse 2 (2000 Hz)");
  const PathIds ids = ParseDevicePathIds(devices[1].info.path);
  EXPECT_EQ(ids.vendor_id, 0x1209);
  EXPECT_EQ(ids.product_id, 2);
  EXPECT_EQ(devices[1].info.vendor_id, ids.vendor_id);
  EXPECT_EQ(devices[1].info.product_id, ids.product_id);
}

}  // namespace
}  // namespace vantrel
