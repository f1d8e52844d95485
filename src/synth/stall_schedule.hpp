#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vantrel {

// A stretch of the synthetic stream, in nanoseconds from its start.
struct StallWindow {
  std::uint64_t start_nanos = 0;
  std::uint64_t length_nanos = 0;
  [[nodiscard]] std::uint64_t end_nanos() const noexcept { return start_nanos + length_nanos; }
};

// When vantrel-synth's producers stall, from a command line's value: windows listed as
// "AT:FOR[,AT:FOR]..." in order and apart (at AT, for FOR), or one every period,
// "every=PERIOD,for=FOR" (the first at PERIOD, FOR shorter than PERIOD). Times are whole numbers
// with the unit ms or s: "2s:20ms,5s:100ms", "every=3s,for=20ms".
class StallSchedule {
 public:
  // Nothing when the text is not such a schedule.
  [[nodiscard]] static std::optional<StallSchedule> Parse(std::string_view text);

  // The window `nanos` falls in, if any.
  [[nodiscard]] std::optional<StallWindow> At(std::uint64_t nanos) const;
  [[nodiscard]] bool empty() const noexcept { return listed_.empty() && every_nanos_ == 0; }

 private:
  std::vector<StallWindow> listed_;
  std::uint64_t every_nanos_ = 0;
  std::uint64_t for_nanos_ = 0;
};

// What becomes of a report due at some time.
struct StallFate {
  bool made = true;                // false: inside a gap, nothing made
  std::uint64_t deliver_nanos = 0;  // when it is handed over: when due, or at its hold's end
};

// Both kinds of stall, as a report's producer sees them: in a hold the reports are made on time
// and held back, then handed over back to back at its end (each stamped as it is handed over); in
// a gap none is made. A report due in both is not made.
struct SynthStalls {
  StallSchedule holds;
  StallSchedule gaps;

  [[nodiscard]] StallFate Fate(std::uint64_t due_nanos) const;
  // When the gap a report due at `due_nanos` falls in ends (that time itself outside one).
  [[nodiscard]] std::uint64_t GapEnd(std::uint64_t due_nanos) const;
};

}  // namespace vantrel
