#pragma once

#include <cstdint>
#include <vector>

#include "capture/device_table.hpp"
#include "capture/event_path.hpp"
#include "common/event_record.hpp"
#include "synth/stall_schedule.hpp"

namespace vantrel {

// vantrel-synth's made-up Raw Input devices. Device k (1, 2, ...) reports 1000 * k times a second;
// its report n (from 1) is due at n periods plus a jitter of 0, +3, -2, +5, -4, +1 or -3 % of the
// period (repeating every seven reports, so the jitter sums to nothing), and moves k counts right
// and 1 count down on odd reports, 1 up on even ones: device k's counts add up to k per report in
// x and to at most 1 in y. usFlags, the buttons and ulExtraInformation are 0.
inline constexpr std::uint64_t kRawDeviceRateStep = 1000;
inline constexpr int kMaxRawDevices = 4;

struct RawReport {
  std::uint64_t due_nanos = 0;  // from the start
  RawMouseRecordFields fields;
};

// The reports of `count` devices, merged in the order they are due.
class RawDeviceReports {
 public:
  explicit RawDeviceReports(int count);

  [[nodiscard]] RawReport Next();

  // When device `number`'s report `n` is due.
  [[nodiscard]] static std::uint64_t DueNanos(int number, std::uint64_t n);

 private:
  std::vector<std::uint64_t> next_;  // each device's next report number
};

// What /devices.json says about them: USB-style paths with the pid.codes test vendor id 0x1209,
// product id k, the product name "vantrel-synth mouse k (N Hz)", all connected.
[[nodiscard]] std::vector<NumberedDevice> MadeUpRawDevices(int count);

// Emits the reports of `count` devices at their due times through the path's raw mouse producer,
// forever: those due in a hold at its end, none of those due in a gap.
[[noreturn]] void RunRawDeviceProducer(EventPath& events, int count, const SynthStalls& stalls = {});

}  // namespace vantrel
