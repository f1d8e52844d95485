#include "synth/stall_schedule.hpp"

#include "common/whole_number.hpp"

namespace vantrel {

namespace {

constexpr std::uint64_t kNanosPerMilli = 1'000'000;
// Ten hours: far beyond any run, and small enough that no sum of them overflows.
constexpr std::uint64_t kLongestNanos = 36'000ull * 1'000'000'000;

// "20ms" or "2s", above zero.
std::optional<std::uint64_t> ParseNanos(std::string_view text) {
  std::uint64_t unit = 0;
  if (text.ends_with("ms")) {
    unit = kNanosPerMilli;
    text.remove_suffix(2);
  } else if (text.ends_with("s")) {
    unit = 1000 * kNanosPerMilli;
    text.remove_suffix(1);
  } else {
    return std::nullopt;
  }
  std::uint64_t count = 0;
  if (!ParseWholeNumber(text, count) || count == 0 || count > kLongestNanos / unit) return std::nullopt;
  return count * unit;
}

// The text before the first `separator`, which `text` then starts after.
std::string_view TakeUntil(std::string_view& text, char separator) {
  const std::size_t at = text.find(separator);
  const std::string_view head = text.substr(0, at);
  text = at == std::string_view::npos ? std::string_view{} : text.substr(at + 1);
  return head;
}

}  // namespace

std::optional<StallSchedule> StallSchedule::Parse(std::string_view text) {
  StallSchedule schedule;
  if (text.starts_with("every=")) {
    std::string_view rest = text.substr(6);
    const auto every = ParseNanos(TakeUntil(rest, ','));
    if (!rest.starts_with("for=")) return std::nullopt;
    const auto length = ParseNanos(rest.substr(4));
    if (!every || !length || *length >= *every) return std::nullopt;
    schedule.every_nanos_ = *every;
    schedule.for_nanos_ = *length;
    return schedule;
  }
  if (text.empty() || text.ends_with(',')) return std::nullopt;
  while (!text.empty()) {
    std::string_view item = TakeUntil(text, ',');
    const auto start = ParseNanos(TakeUntil(item, ':'));
    const auto length = ParseNanos(item);
    if (!start || !length) return std::nullopt;
    // In order and apart, so that a report is in one window at most.
    if (!schedule.listed_.empty() && *start <= schedule.listed_.back().end_nanos()) return std::nullopt;
    schedule.listed_.push_back({*start, *length});
  }
  return schedule;
}

std::optional<StallWindow> StallSchedule::At(std::uint64_t nanos) const {
  if (every_nanos_ != 0) {
    const std::uint64_t start = nanos / every_nanos_ * every_nanos_;
    if (start == 0 || nanos >= start + for_nanos_) return std::nullopt;
    return StallWindow{start, for_nanos_};
  }
  for (const StallWindow& window : listed_) {
    if (nanos < window.start_nanos) break;
    if (nanos < window.end_nanos()) return window;
  }
  return std::nullopt;
}

StallFate SynthStalls::Fate(std::uint64_t due_nanos) const {
  if (gaps.At(due_nanos)) return {false, due_nanos};
  if (const auto hold = holds.At(due_nanos)) return {true, hold->end_nanos()};
  return {true, due_nanos};
}

std::uint64_t SynthStalls::GapEnd(std::uint64_t due_nanos) const {
  const auto gap = gaps.At(due_nanos);
  return gap ? gap->end_nanos() : due_nanos;
}

}  // namespace vantrel
