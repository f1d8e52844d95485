#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "common/expected.hpp"

namespace vantrel::http {

// The fields the server reads from a request target's query (after the '?'): `after=N` and
// `since=SECONDS` for /records, `history=SECONDS` for the stream.
struct RequestQuery {
  std::optional<std::uint64_t> after;
  std::optional<std::uint32_t> since_seconds;
  std::optional<std::uint32_t> history_seconds;
};

// Far beyond any record number, and short of the last, so that N + 1 is always a number.
inline constexpr std::uint64_t kLargestAfter = std::uint64_t{1} << 62;

// One enumerator per rule that refuses a query.
enum class QueryError {
  kBadAfter,    // not a whole number from 0 to kLargestAfter
  kBadSince,    // not whole seconds that fit 32 bits
  kBadHistory,  // not whole seconds that fit 32 bits
  kRepeatedAfter,
  kRepeatedSince,
  kRepeatedHistory,
};

// The reason as a person reads it, without a line end.
[[nodiscard]] std::string_view QueryErrorText(QueryError error);

// Reads the query: fields split at '&', each "name=value"; names compared as written, nothing
// percent-decoded. A known name whose value is not digits only (a sign, a space, empty, no '=')
// or is out of range, or a known name given twice, refuses the whole query: a request that says
// two things, or something unreadable, is told so rather than read one way or another. Unknown
// fields and empty ones are left alone (a page may add its own to beat a cache).
[[nodiscard]] Expected<RequestQuery, QueryError> ReadRequestQuery(std::string_view query);

// The query of a request target: after the first '?', empty when there is none.
[[nodiscard]] std::string_view QueryOf(std::string_view target);

}  // namespace vantrel::http
