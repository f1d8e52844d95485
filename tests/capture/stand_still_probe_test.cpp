#include "capture/stand_still_probe.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/stand_still_log.hpp"

namespace vantrel {
namespace {

using std::chrono::milliseconds;

TEST(StandStillProbeTest, NotesOnlyWakeUpsLaterThanThePeriodAndTheLateness) {
  constexpr std::uint64_t kAt = 7'000'000'000;  // 7 s into the stream
  constexpr std::int64_t kWall = 1'765'000'000'000;
  struct Case {
    const char* name;
    std::uint64_t previous, now;
    milliseconds lateness;
    bool noted;
  };
  const Case cases[] = {
      {"on time", kAt, kAt + 1'080'000, milliseconds(4), false},
      {"late by the lateness exactly", kAt, kAt + 5'000'000, milliseconds(4), false},
      {"late by a nanosecond more", kAt, kAt + 5'000'001, milliseconds(4), true},
      {"a process stopped for 50 ms", kAt, kAt + 51'250'000, milliseconds(4), true},
      {"a plain timer's tick is allowed for", kAt, kAt + 16'600'000, milliseconds(20), false},
      {"the clock read earlier", kAt, kAt - 1, milliseconds(4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto note = StandStillBetween(c.previous, c.now, kWall, milliseconds(1), c.lateness);
    ASSERT_EQ(note.has_value(), c.noted);
    if (!note) continue;
    // From the wake-up before, on both clocks, for the whole time between the two.
    EXPECT_EQ(note->at_stream_nanos, c.previous);
    EXPECT_EQ(note->nanos, c.now - c.previous);
    EXPECT_EQ(note->at_unix_ms, kWall - static_cast<std::int64_t>((c.now - c.previous) / 1'000'000));
  }
}

TEST(StandStillProbeTest, LogKeepsTheLastHundredAndHandsEachNoteToARecordingOnce) {
  StandStillLog log;
  std::uint64_t seen = 0;
  EXPECT_TRUE(log.Last().empty());
  EXPECT_TRUE(log.Since(seen).empty());

  auto note = [](std::uint64_t n) { return StandStill{static_cast<std::int64_t>(n), n * 1'000'000, 5'000'000 + n}; };
  for (std::uint64_t n = 1; n <= 3; ++n) log.Add(note(n));
  const std::vector<StandStill> first = log.Since(seen);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].at_stream_nanos, 1'000'000u);
  EXPECT_EQ(first[2].nanos, 5'000'003u);
  EXPECT_TRUE(log.Since(seen).empty());

  // 250 more while the recording looked away: it gets those still kept, the newest last.
  for (std::uint64_t n = 4; n <= 253; ++n) log.Add(note(n));
  const std::vector<StandStill> kept = log.Last();
  ASSERT_EQ(kept.size(), StandStillLog::kKept);
  EXPECT_EQ(kept.front().at_unix_ms, 154);
  EXPECT_EQ(kept.back().at_unix_ms, 253);
  const std::vector<StandStill> later = log.Since(seen);
  ASSERT_EQ(later.size(), StandStillLog::kKept);
  EXPECT_EQ(later.front().at_unix_ms, 154);
  log.Add(note(254));
  const std::vector<StandStill> one = log.Since(seen);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0].at_unix_ms, 254);
}

}  // namespace
}  // namespace vantrel
