#include "capture/reinstall_log.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace vantrel {
namespace {

HookReinstallNote NoteNumber(std::uint64_t n) {
  return {static_cast<std::int64_t>(1'765'000'000'000 + n), n * 1'000'000, static_cast<std::int64_t>(n)};
}

// Every read, made while the input thread writes, is whole notes in the order made, the last
// ones at most kKeptReinstallNotes; the announcer's reads take each note once.
TEST(ReinstallLogTest, ReadersSeeWholeNotesInOrderWhileTheyAreWritten) {
  ReinstallLog log;
  EXPECT_TRUE(log.Notes().empty());
  constexpr std::uint64_t kNotes = 3 * kKeptReinstallNotes + 7;
  std::atomic<bool> done{false};
  std::thread input([&] {
    for (std::uint64_t n = 1; n <= kNotes; ++n) log.Note(NoteNumber(n));
    done = true;
  });
  std::uint64_t announced = 0;
  std::uint64_t next_announced = 1;
  bool finished = false;
  while (!finished) {
    finished = done.load();
    const std::vector<HookReinstallNote> notes = log.Notes();
    ASSERT_LE(notes.size(), kKeptReinstallNotes);
    for (std::size_t i = 0; i < notes.size(); ++i) {
      const auto n = static_cast<std::uint64_t>(notes[i].silent_ms);
      ASSERT_EQ(notes[i].at_unix_ms, NoteNumber(n).at_unix_ms);
      ASSERT_EQ(notes[i].at_stream_nanos, NoteNumber(n).at_stream_nanos);
      if (i > 0) {
        ASSERT_EQ(n, static_cast<std::uint64_t>(notes[i - 1].silent_ms) + 1);
      }
    }
    for (const HookReinstallNote& note : log.NotesSince(announced)) {
      // Only notes overwritten before this read are skipped.
      ASSERT_GE(static_cast<std::uint64_t>(note.silent_ms), next_announced);
      next_announced = static_cast<std::uint64_t>(note.silent_ms) + 1;
    }
    EXPECT_EQ(announced + 1, next_announced);
  }
  input.join();
  const std::vector<HookReinstallNote> last = log.Notes();
  ASSERT_EQ(last.size(), kKeptReinstallNotes);
  EXPECT_EQ(last.front().silent_ms, static_cast<std::int64_t>(kNotes - kKeptReinstallNotes + 1));
  EXPECT_EQ(last.back().silent_ms, static_cast<std::int64_t>(kNotes));
  EXPECT_EQ(announced, kNotes);
  EXPECT_TRUE(log.NotesSince(announced).empty());
}

}  // namespace
}  // namespace vantrel
