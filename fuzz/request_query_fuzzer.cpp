// Feeds arbitrary bytes as a request target's query to the query reader and to the /records
// route over a small history (records let go at its byte bound, answers bounded small enough to
// fill). Every answer is a 200 whose body is its head and then exactly `count` whole records,
// numbered on from `first`, or a 400 with its reason as one line; which of the two follows from
// what the reader made of the query. What the reader reads, written back plainly, reads the same.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "common/byte_order.hpp"
#include "common/event_record.hpp"
#include "server/http/request_query.hpp"
#include "server/record_history.hpp"
#include "server/records_route.hpp"

namespace {

using vantrel::RecordHistory;
using namespace std::chrono_literals;

constexpr std::int64_t kRun = 1'765'000'123'456;
constexpr std::uint64_t kRecords = 600;
constexpr std::size_t kMaxBytes = 700;
const RecordHistory::Clock::time_point kStart = RecordHistory::Clock::time_point{} + 1h;

void Check(bool holds) {
  if (!holds) std::abort();
}

// Record n carries n as its delta; every fifth is a frame, every seventh raw input. They arrive
// 50 ms apart, and the byte bound keeps only the newest few hundred.
RecordHistory& History() {
  static RecordHistory* history = [] {
    auto* made = new RecordHistory(vantrel::HistoryLimits{600s, 12'000});
    std::shared_ptr<vantrel::RecordBlock> block;
    for (std::uint64_t n = 1; n <= kRecords; ++n) {
      const vantrel::EventRecord record =
          n % 5 == 0   ? vantrel::BuildFrameRecord(n)
          : n % 7 == 0 ? vantrel::BuildRawMouseRecord(n, vantrel::RawMouseRecordFields{})
                       : vantrel::BuildMouseRecord(n, vantrel::MouseRecordFields{0.5f, -1.25f});
      if (!block || !block->Fits(record.size())) block = std::make_shared<vantrel::RecordBlock>(1024);
      (void)made->Append(vantrel::QueuedRecord(block, block->Append(record)), kStart + n * 50ms);
    }
    return made;
  }();
  return *history;
}

std::string Plainly(const vantrel::http::RequestQuery& read) {
  std::string query = "x=1";
  if (read.after) query += "&after=" + std::to_string(*read.after);
  if (read.since_seconds) query += "&since=" + std::to_string(*read.since_seconds);
  if (read.history_seconds) query += "&history=" + std::to_string(*read.history_seconds);
  return query;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  const auto read = vantrel::http::ReadRequestQuery(query);
  if (read) {
    const auto again = vantrel::http::ReadRequestQuery(Plainly(*read));
    Check(again && again->after == read->after && again->since_seconds == read->since_seconds &&
          again->history_seconds == read->history_seconds);
  }
  const bool answerable = read && read->after && (!read->since_seconds || *read->after == 0);

  RecordHistory& history = History();
  const auto now = kStart + (kRecords + 20) * 50ms;
  const vantrel::http::LiveAnswer answer = vantrel::AnswerRecords(query, history, kRun, now, kMaxBytes);
  if (!answerable) {
    Check(answer.status == "400 Bad Request" && answer.content_type == "text/plain; charset=utf-8");
    Check(answer.body.starts_with("/records: ") && answer.body.find('\n') == answer.body.size() - 1);
    return 0;
  }
  Check(answer.status == "200 OK" && answer.content_type == "application/octet-stream");
  Check(answer.body.size() >= vantrel::kRecordsHeadBytes);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(answer.body.data());
  const std::uint8_t flags = bytes[1];
  const std::uint64_t first = vantrel::LoadBigEndian64(bytes + 12);
  const std::uint32_t count = vantrel::LoadBigEndian32(bytes + 20);
  Check(bytes[0] == vantrel::kRecordsVersion && bytes[2] == 0 && bytes[3] == vantrel::kRecordsHeadBytes);
  Check(vantrel::LoadBigEndian64(bytes + 4) == static_cast<std::uint64_t>(kRun));
  Check((flags & ~(vantrel::kRecordsGap | vantrel::kRecordsFull)) == 0);
  // The held records go back at most to the first one kept.
  Check(vantrel::LoadBigEndian32(bytes + 24) <= (kRecords + 20) * 50);
  if (!read->since_seconds) {
    Check(first >= *read->after + 1);
    Check(((flags & vantrel::kRecordsGap) != 0) == (first > *read->after + 1));
  }
  if (count > 0) Check(first >= 1 && first + count <= kRecords + 1);
  // `count` whole records back to back, numbered on from `first`, within the bound (at least one).
  std::size_t at = vantrel::kRecordsHeadBytes;
  for (std::uint32_t i = 0; i < count; ++i) {
    Check(at < answer.body.size());
    const std::size_t length = vantrel::RecordLengthForTag(bytes[at]);
    Check(length != 0 && at + length <= answer.body.size());
    Check(vantrel::LoadBigEndian64(bytes + at + 1) == first + i);
    at += length;
  }
  Check(at == answer.body.size());
  Check(count <= 1 || at - vantrel::kRecordsHeadBytes <= kMaxBytes);
  // Full only when it stopped short of the newest.
  if ((flags & vantrel::kRecordsFull) != 0) Check(count > 0 && first + count <= kRecords);
  if (count == 0) Check(first > kRecords);
  return 0;
}
