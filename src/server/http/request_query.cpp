#include "server/http/request_query.hpp"

#include "common/whole_number.hpp"

namespace vantrel::http {
namespace {

// The named field's value read into `slot`: false with `error` set when it cannot be.
template <typename Number>
bool Take(std::optional<std::string_view> value, std::optional<Number>& slot, Number largest, QueryError bad,
          QueryError repeated, QueryError& error) {
  if (slot) {
    error = repeated;
    return false;
  }
  Number read{};
  if (!value || !ParseWholeNumber(*value, read) || read > largest) {
    error = bad;
    return false;
  }
  slot = read;
  return true;
}

}  // namespace

std::string_view QueryErrorText(QueryError error) {
  switch (error) {
    case QueryError::kBadAfter: return "after must be a record number, 0 or more";
    case QueryError::kBadSince: return "since must be whole seconds, 0 or more";
    case QueryError::kBadHistory: return "history must be whole seconds, 0 or more";
    case QueryError::kRepeatedAfter: return "after is given more than once";
    case QueryError::kRepeatedSince: return "since is given more than once";
    case QueryError::kRepeatedHistory: return "history is given more than once";
  }
  return "the query cannot be read";
}

Expected<RequestQuery, QueryError> ReadRequestQuery(std::string_view query) {
  constexpr std::uint32_t kLargestSeconds = UINT32_MAX;
  RequestQuery read;
  QueryError error{};
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view field = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    const std::size_t equals = field.find('=');
    const std::string_view name = field.substr(0, equals);
    const std::optional<std::string_view> value =
        equals == std::string_view::npos ? std::nullopt : std::optional(field.substr(equals + 1));
    bool taken = true;
    if (name == "after") {
      taken = Take(value, read.after, kLargestAfter, QueryError::kBadAfter, QueryError::kRepeatedAfter, error);
    } else if (name == "since") {
      taken = Take(value, read.since_seconds, kLargestSeconds, QueryError::kBadSince, QueryError::kRepeatedSince,
                   error);
    } else if (name == "history") {
      taken = Take(value, read.history_seconds, kLargestSeconds, QueryError::kBadHistory,
                   QueryError::kRepeatedHistory, error);
    }
    if (!taken) return Unexpected{error};
  }
  return read;
}

std::string_view QueryOf(std::string_view target) {
  const std::size_t mark = target.find('?');
  return mark == std::string_view::npos ? std::string_view{} : target.substr(mark + 1);
}

}  // namespace vantrel::http
