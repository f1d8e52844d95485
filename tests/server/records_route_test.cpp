#include "server/records_route.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/byte_order.hpp"
#include "common/event_record.hpp"
#include "server/http/page_answer.hpp"
#include "server/websocket/handshake_request.hpp"

namespace vantrel {
namespace {

using namespace std::chrono_literals;
using Clock = RecordHistory::Clock;

constexpr std::int64_t kRun = 1'765'000'123'456;

// Record number n carries n as its delta, so an answer's records say which they are; every fifth
// is a frame, the others mouse events, laid in the broadcast channel's blocks.
class Laid {
 public:
  QueuedRecord Next() {
    ++count_;
    EventRecord record =
        count_ % 5 == 0 ? BuildFrameRecord(count_) : BuildMouseRecord(count_, MouseRecordFields{0.5f, -1.25f});
    if (!block_ || !block_->Fits(record.size())) block_ = std::make_shared<RecordBlock>(RecordBlock::kBytes);
    return QueuedRecord(block_, block_->Append(record));
  }

 private:
  std::shared_ptr<RecordBlock> block_;
  std::uint64_t count_ = 0;
};

// An answer read back as the page reads it.
struct Read {
  std::uint8_t flags = 0;
  std::uint64_t run = 0;
  std::uint64_t first = 0;
  std::vector<std::uint64_t> numbers;  // each record's, from its delta
  std::uint32_t held_millis = 0;
};

Read ReadAnswer(const http::LiveAnswer& answer) {
  EXPECT_EQ(answer.status, "200 OK");
  EXPECT_EQ(answer.content_type, "application/octet-stream");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(answer.body.data());
  EXPECT_GE(answer.body.size(), kRecordsHeadBytes);
  EXPECT_EQ(bytes[0], kRecordsVersion);
  EXPECT_EQ(bytes[2] * 256 + bytes[3], kRecordsHeadBytes);
  Read read{bytes[1], LoadBigEndian64(bytes + 4), LoadBigEndian64(bytes + 12), {}, LoadBigEndian32(bytes + 24)};
  const std::uint32_t count = LoadBigEndian32(bytes + 20);
  for (std::size_t at = kRecordsHeadBytes; at < answer.body.size();) {
    const std::size_t length = RecordLengthForTag(bytes[at]);
    EXPECT_NE(length, 0u);
    if (length == 0) break;
    read.numbers.push_back(LoadBigEndian64(bytes + at + 1));
    at += length;
  }
  EXPECT_EQ(read.numbers.size(), count);
  return read;
}

std::vector<std::uint64_t> Numbers(std::uint64_t first, std::uint64_t count) {
  std::vector<std::uint64_t> numbers;
  for (std::uint64_t n = first; n < first + count; ++n) numbers.push_back(n);
  return numbers;
}

TEST(RecordsRouteTest, AnswersTheHeldRecordsAfterANumberExactlyAsSent) {
  // 8,000 records a millisecond apart, 5 s held: from about record 3001 (the history lets go
  // of whole runs) to 8000.
  RecordHistory history(HistoryLimits{5s, kHistoryByteLimit});
  Laid laid;
  const Clock::time_point start = Clock::time_point{} + 1h;
  Clock::time_point now = start;
  for (int i = 0; i < 8000; ++i, now += 1ms) history.Append(laid.Next(), now);
  const std::uint64_t oldest = history.Extent(now).first;
  ASSERT_GE(oldest, 2990u);
  ASSERT_LE(oldest, 3001u);
  const std::uint64_t held = 8001 - oldest;
  // 4 mouse records (41 bytes) and a frame (9) in every 5: 173 bytes.
  constexpr std::size_t kFiveRecords = 4 * 41 + 9;

  struct Case {
    const char* name;
    std::string query;
    std::size_t max_bytes;
    std::uint8_t flags;
    std::uint64_t first;
    std::uint64_t count;
  };
  const Case cases[] = {
      {"in the middle", "after=7000", kRecordsAnswerBytes, 0, 7001, 1000},
      {"at the newest: none yet", "after=8000", kRecordsAnswerBytes, 0, 8001, 0},
      {"beyond the newest", "after=9000", kRecordsAnswerBytes, 0, 9001, 0},
      {"older than the history: a gap, then the oldest held", "after=10", kRecordsAnswerBytes, kRecordsGap, oldest, held},
      {"just before the oldest held: no gap", "after=" + std::to_string(oldest - 1), kRecordsAnswerBytes, 0, oldest, held},
      {"from the start, which was let go", "after=0", kRecordsAnswerBytes, kRecordsGap, oldest, held},
      {"the last second", "after=0&since=1", kRecordsAnswerBytes, 0, 7001, 1000},
      {"more seconds than held", "after=0&since=600", kRecordsAnswerBytes, 0, oldest, held},
      {"no seconds", "after=0&since=0", kRecordsAnswerBytes, 0, 8001, 0},
      {"other fields are left alone", "t=123&after=7990", kRecordsAnswerBytes, 0, 7991, 10},
      {"the bound: whole records, then full", "after=7000", 2 * kFiveRecords + 40, kRecordsFull, 7001, 10},
      {"the bound reached with the last held", "after=7990", 2 * kFiveRecords, 0, 7991, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const http::LiveAnswer answer = AnswerRecords(c.query, history, kRun, now, c.max_bytes);
    const Read read = ReadAnswer(answer);
    // A HEAD's answer is measured, not made: no body, the GET's length.
    const http::LiveAnswer measured = AnswerRecords(c.query, history, kRun, now, c.max_bytes, RecordsBody::kMeasured);
    EXPECT_TRUE(measured.body.empty());
    EXPECT_EQ(measured.body_length, answer.body.size());
    EXPECT_EQ(read.flags, c.flags);
    EXPECT_EQ(read.run, static_cast<std::uint64_t>(kRun));
    EXPECT_EQ(read.first, c.first);
    EXPECT_EQ(read.numbers, Numbers(c.first, c.count));
    EXPECT_EQ(read.held_millis, held);  // the oldest held record arrived `held` ms before now
  }

  // A history that holds nothing says so, and still numbers: the page takes the stream instead.
  RecordHistory none(HistoryLimits{0s, kHistoryByteLimit});
  Laid more;
  none.Append(more.Next(), now);
  const Read nothing = ReadAnswer(AnswerRecords("after=0", none, kRun, now));
  EXPECT_EQ(nothing.flags, kRecordsGap | kRecordsNoneHeld);
  EXPECT_EQ(nothing.first, 2u);
  EXPECT_TRUE(nothing.numbers.empty());
}

TEST(RecordsRouteTest, AQueryItCannotReadIsA400SayingWhy) {
  RecordHistory history;
  const Clock::time_point now = Clock::time_point{} + 1h;
  struct Case {
    const char* query;
    const char* reason;
  };
  const Case cases[] = {
      {"", "after=N is required"},
      {"since=5", "after=N is required"},
      {"after=", "after must be a record number, 0 or more"},
      {"after=-1", "after must be a record number, 0 or more"},
      {"after=+1", "after must be a record number, 0 or more"},
      {"after=12abc", "after must be a record number, 0 or more"},
      {"after=18446744073709551615", "after must be a record number, 0 or more"},
      {"after=0&since=-1", "since must be whole seconds, 0 or more"},
      {"after=0&since=1.5", "since must be whole seconds, 0 or more"},
      {"after=7&since=5", "since goes only with after=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    const http::LiveAnswer answer = AnswerRecords(c.query, history, kRun, now);
    EXPECT_EQ(answer.status, "400 Bad Request");
    EXPECT_EQ(answer.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(answer.body, std::string("/records: ") + c.reason + "\n");
  }
}

TEST(RecordsRouteTest, RoutedUnderThePagesRulesAndAHeadCopiesNothing) {
  auto history = std::make_shared<RecordHistory>();
  Laid laid;
  const Clock::time_point now = Clock::now();
  for (int i = 0; i < 1000; ++i) history->Append(laid.Next(), now);
  const std::vector<http::LiveRoute> routes{RecordsRoute(history, kRun)};
  const auto answer = [&](const std::string& method, const std::string& target, const std::string& host) {
    ws::HandshakeRequestReader reader;
    const std::string request = method + " " + target + " HTTP/1.1\r\nHost: " + host + "\r\n\r\n";
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(request.data());
    EXPECT_EQ(reader.OnReceive({bytes, request.size()}), ws::HandshakeRequestReader::Progress::kComplete);
    return http::AnswerPageRequest(reader.head(), {}, routes);
  };
  const auto status = [&](const std::string& target, const std::string& host) -> std::string {
    const std::optional<http::PageAnswer> made = answer("GET", target, host);
    return made ? made->head.substr(0, made->head.find("\r\n")) : "closed";
  };
  EXPECT_EQ(status("/records?after=0", "127.0.0.1:12345"), "HTTP/1.1 200 OK");
  EXPECT_EQ(status("/records?after=-1", "localhost"), "HTTP/1.1 400 Bad Request");
  EXPECT_EQ(status("/records?after=0", "attacker.example"), "closed");

  const std::optional<http::PageAnswer> got = answer("GET", "/records?after=500", "localhost");
  const std::optional<http::PageAnswer> head = answer("HEAD", "/records?after=500", "localhost");
  ASSERT_TRUE(got && head);
  EXPECT_EQ(got->Body().size(), kRecordsHeadBytes + 400 * 41 + 100 * 9);
  EXPECT_NE(got->head.find("Content-Length: " + std::to_string(got->Body().size()) + "\r\n"), std::string::npos);
  EXPECT_EQ(head->head, got->head);
  EXPECT_TRUE(head->Body().empty());
}

// Records appended while answers are being made: each answer goes on from the last record the
// one before gave, so that together they are every record once, in order.
TEST(RecordsRouteTest, RecordsArrivingBetweenAnswersAreNeitherLostNorRepeated) {
  constexpr std::uint64_t kRecords = 200'000;
  RecordHistory history(HistoryLimits{600s, kHistoryByteLimit});
  std::thread writer([&] {
    Laid laid;
    Clock::time_point now = Clock::time_point{} + 1h;
    for (std::uint64_t i = 0; i < kRecords; ++i, now += 100us) history.Append(laid.Next(), now);
  });
  std::vector<std::uint64_t> taken;
  std::uint64_t after = 0;
  while (after < kRecords) {
    const Read read = ReadAnswer(
        AnswerRecords("after=" + std::to_string(after), history, kRun, Clock::time_point{} + 1h, 64 * 1024));
    ASSERT_EQ(read.flags & kRecordsGap, 0);
    ASSERT_EQ(read.first, after + 1);
    taken.insert(taken.end(), read.numbers.begin(), read.numbers.end());
    after = read.first + read.numbers.size() - 1;
  }
  writer.join();
  EXPECT_EQ(taken, Numbers(1, kRecords));
}

}  // namespace
}  // namespace vantrel
