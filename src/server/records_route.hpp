#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "server/http/live_route.hpp"
#include "server/record_history.hpp"

namespace vantrel {

// GET /records?after=N[&since=SECONDS]: the held records numbered after N, as one binary answer,
// so that a page takes the stream a few times a second instead of one message per record.
//
// The answer, big-endian: a head of kRecordsHeadBytes, then `count` records back to back, each
// exactly as the stream sends it.
//   0  u8   version (1)
//   1  u8   flags: kRecordsGap, kRecordsFull, kRecordsNoneHeld
//   2  u16  the head's length in bytes (the records start there)
//   4  u64  the run: when this server started, in Unix ms (another run numbers from 1 again)
//   12 u64  first: the first record's number; with none, the number after the last one looked at
//   20 u32  count
//   24 u32  how far back the held records go now, in ms
// With after=0, `since` starts at the first record that arrived at most SECONDS ago; without it,
// at the oldest held. A query the route cannot read is a 400 with the reason as text.
inline constexpr std::string_view kRecordsPath = "/records";
inline constexpr std::uint8_t kRecordsVersion = 1;
inline constexpr std::size_t kRecordsHeadBytes = 28;
inline constexpr std::size_t kRecordsAnswerBytes = std::size_t{1} << 20;  // the records' bytes, at most
// Records after N were let go before they were asked for: `first` is beyond N + 1.
inline constexpr std::uint8_t kRecordsGap = 1;
// The answer stopped at its bound and more are held: ask again at once.
inline constexpr std::uint8_t kRecordsFull = 2;
// The server holds no history (--history 0): the records are to be taken from the stream.
inline constexpr std::uint8_t kRecordsNoneHeld = 4;

// Whether an answer's records are copied into its body (GET), or only measured (HEAD: the same
// head, its body's length in `body_length`).
enum class RecordsBody { kCopied, kMeasured };

// The answer to the query of one request, made now: the history's lock is taken once, to share
// the runs that hold the records, and the records are copied after it, once, into the body. Any
// thread.
[[nodiscard]] http::LiveAnswer AnswerRecords(std::string_view query, const RecordHistory& history,
                                             std::int64_t run_unix_ms, RecordHistory::Clock::time_point now,
                                             std::size_t max_bytes = kRecordsAnswerBytes,
                                             RecordsBody body = RecordsBody::kCopied);

[[nodiscard]] http::LiveRoute RecordsRoute(std::shared_ptr<const RecordHistory> history, std::int64_t run_unix_ms);

}  // namespace vantrel
