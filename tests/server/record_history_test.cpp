#include "server/record_history.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/event_record.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Clock = RecordHistory::Clock;

// Records laid into one shared block as the broadcast channel lays them (a block large enough
// that the runs follow the arrival times alone): each carries its number in its delta's last
// byte; every fifth is a frame.
class Laid {
 public:
  QueuedRecord Next() {
    ++count_;
    EventRecord record = count_ % 5 == 0 ? BuildFrameRecord(count_) : BuildMouseRecord(count_, MouseRecordFields{});
    if (!block_ || !block_->Fits(record.size())) block_ = std::make_shared<RecordBlock>(1 << 20);
    return QueuedRecord(block_, block_->Append(record));
  }

 private:
  std::shared_ptr<RecordBlock> block_;
  std::uint64_t count_ = 0;
};

std::uint64_t DeltaOf(std::span<const std::uint8_t> record) { return record[8]; }

// The records after `after` as a reader takes them: one look under the lock, copied after it.
struct Copy {
  LookedRecords found;
  std::string bytes;
};
Copy CopyAfter(const RecordHistory& history, std::uint64_t after, std::size_t max_bytes, Clock::time_point now) {
  Copy copy;
  const HistoryLook look = history.Look(after, std::nullopt, max_bytes, now);
  copy.found = FindRecords(look, max_bytes);
  AppendRecords(look, copy.found, copy.bytes);
  EXPECT_EQ(copy.bytes.size(), copy.found.bytes);
  return copy;
}

// `records` records, one a millisecond from `start`; returns the millisecond after the last.
Clock::time_point Feed(RecordHistory& history, Laid& laid, int records, Clock::time_point start) {
  Clock::time_point now = start;
  for (int i = 0; i < records; ++i, now += 1ms) history.Append(laid.Next(), now);
  return now;
}

TEST(RecordHistoryTest, HoldsTheRecentRecordsByAgeAndByBytesAndNumbersThemFromOne) {
  struct Case {
    const char* name;
    HistoryLimits limits;
    int records;
    std::uint64_t first_held;  // the oldest held record's number afterwards
  };
  // 4 of 5 records are 41 bytes, 1 is 9; each also costs 4: 193 held bytes per 5 records.
  const Case cases[] = {
      {"all, young enough", {10s, kHistoryByteLimit}, 5000, 1},
      {"age: the last two seconds, by whole runs", {2s, kHistoryByteLimit}, 5000, 3001},
      {"bytes: the last 100 records", {600s, 20 * 193}, 5000, 4901},
      {"nothing held", {0s, kHistoryByteLimit}, 5000, 5001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordHistory history(c.limits);
    Laid laid;
    const Clock::time_point end = Feed(history, laid, c.records, Clock::time_point{} + 1h);
    const HistoryExtent extent = history.Extent(end);
    EXPECT_EQ(extent.next, static_cast<std::uint64_t>(c.records) + 1);
    EXPECT_EQ(extent.first, c.first_held);
    EXPECT_LE(extent.held_bytes, c.limits.bytes);
    // What is held is exactly the last records, in order.
    const Copy copy = CopyAfter(history, 0, 1 << 30, end);
    EXPECT_EQ(copy.found.first, extent.first);
    EXPECT_EQ(copy.found.count, extent.next - extent.first);
    EXPECT_EQ(extent.held_bytes, copy.bytes.size() + 4 * copy.found.count);
  }
}

TEST(RecordHistoryTest, ReadersFindRecordsByNumberAndByTime) {
  RecordHistory history(HistoryLimits{5s, kHistoryByteLimit});
  Laid laid;
  const Clock::time_point start = Clock::time_point{} + 1h;
  const Clock::time_point end = Feed(history, laid, 8000, start);
  ASSERT_EQ(history.Extent(end).first, 3001u);

  // By time: the first record that arrived at or after T back, to within a run of 10 ms.
  EXPECT_EQ(history.FirstSince(end - 1s), 7001u);
  EXPECT_EQ(history.FirstSince(end - 1005ms), 6991u);
  EXPECT_EQ(history.FirstSince(end - 60s), 3001u);
  EXPECT_EQ(history.FirstSince(end + 1s), 8001u);

  struct Case {
    const char* name;
    std::uint64_t after;
    std::size_t max_bytes;
    std::uint64_t first;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"at most the bytes, whole records", 7000, 100, 7001, 2},
      {"from a run's middle", 7994, 1 << 20, 7995, 6},
      {"let go: starts at the oldest held", 10, 1 << 20, 3001, 5000},
      {"at least one record however small the bound", 7000, 1, 7001, 1},
      {"none after the newest yet", 8000, 1 << 20, 8001, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Copy copy = CopyAfter(history, c.after, c.max_bytes, end);
    EXPECT_EQ(copy.found.first, c.first);
    EXPECT_EQ(copy.found.count, c.count);
    // Back to back, exactly as sent: walk them by their tags' lengths.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(copy.bytes.data());
    std::uint64_t walked = 0;
    for (std::size_t at = 0; at < copy.bytes.size(); at += RecordLengthForTag(bytes[at]), ++walked) {
      ASSERT_NE(RecordLengthForTag(bytes[at]), 0u);
      EXPECT_EQ(DeltaOf({bytes + at, copy.bytes.size() - at}), (copy.found.first + walked) % 256);
    }
    EXPECT_EQ(walked, c.count);
  }

  // A look at a later time counts what has grown too old since as let go, and lets go of nothing
  // itself: the next Append or Extent does.
  const HistoryLook later = history.Look(0, std::nullopt, 1 << 20, end + 2s);
  EXPECT_EQ(FindRecords(later, 1 << 20).first, 5001u);
  EXPECT_DOUBLE_EQ(later.held_seconds, 5.0);
  const HistoryLook since = history.Look(0, end - 1005ms, 1 << 20, end);
  EXPECT_EQ(since.from, 6991u);
  EXPECT_EQ(FindRecords(since, 1 << 20).count, 1010u);
  EXPECT_EQ(history.Extent(end).first, 3001u);

  // Shares for a replay stop before the join, in chunks.
  std::vector<QueuedRecord> shares;
  EXPECT_EQ(history.SharesFrom(7990, 7995, 100, shares), 7990u);
  ASSERT_EQ(shares.size(), 5u);
  EXPECT_EQ(DeltaOf(shares.back().bytes()), 7994u % 256);
  EXPECT_EQ(history.SharesFrom(7990, 8001, 3, shares), 7990u);
  EXPECT_EQ(shares.size(), 3u);
  EXPECT_EQ(history.SharesFrom(5, 8001, 3, shares), 3001u);
}

}  // namespace
}  // namespace vantrel
