#include "server/record_history.hpp"

#include <algorithm>
#include <span>

namespace vantrel {

namespace {
std::uint64_t HeldBytes(std::size_t record_bytes) { return RecordBlock::kLengthBytes + record_bytes; }
}  // namespace

std::uint64_t RecordHistory::Append(const QueuedRecord& record, Clock::time_point now, Clock::duration* lock_wait) {
  std::unique_lock lock(mutex_, std::try_to_lock);
  if (lock_wait != nullptr) *lock_wait = {};
  if (!lock.owns_lock()) {
    const Clock::time_point asked = Clock::now();
    lock.lock();
    if (lock_wait != nullptr) *lock_wait = Clock::now() - asked;
  }
  const std::uint64_t number = next_++;
  if (limits_.age.count() == 0 || limits_.bytes == 0) return number;
  const std::uint32_t start = record.start();
  const std::uint32_t end = record.block()->After(start);
  Run* last = runs_.empty() ? nullptr : &runs_.back();
  if (last != nullptr && last->block == record.block() && last->end == start && last->first + last->count == number &&
      now - last->first_arrival < kHistoryTimeStep) {
    last->end = end;
    ++last->count;
    last->last_arrival = std::max(last->last_arrival, now);
  } else {
    runs_.push_back(Run{record.block(), start, end, number, 1, now, now});
  }
  held_bytes_ += HeldBytes(record.size());
  LetGoLocked(now);
  return number;
}

void RecordHistory::LetGoLocked(Clock::time_point now) {
  const Clock::time_point oldest_kept = now - limits_.age;
  while (!runs_.empty() && runs_.front().last_arrival < oldest_kept) {
    Run& run = runs_.front();
    for (std::uint32_t at = run.begin; at != run.end; at = run.block->After(at)) {
      held_bytes_ -= HeldBytes(run.block->RecordAt(at).size());
    }
    runs_.pop_front();
  }
  // Past the bytes, record by record from the oldest.
  while (held_bytes_ > limits_.bytes && !runs_.empty()) {
    Run& run = runs_.front();
    held_bytes_ -= HeldBytes(run.block->RecordAt(run.begin).size());
    run.begin = run.block->After(run.begin);
    ++run.first;
    if (--run.count == 0) runs_.pop_front();
  }
}

std::uint64_t RecordHistory::Next() const {
  std::lock_guard lock(mutex_);
  return next_;
}

std::uint64_t RecordHistory::FirstSince(Clock::time_point since) const {
  std::lock_guard lock(mutex_);
  const auto found = std::partition_point(runs_.begin(), runs_.end(),
                                          [since](const Run& run) { return run.last_arrival < since; });
  return found == runs_.end() ? next_ : found->first;
}

std::size_t RecordHistory::RunAtLocked(std::uint64_t number) const {
  const auto found = std::partition_point(runs_.begin(), runs_.end(),
                                          [number](const Run& run) { return run.first + run.count <= number; });
  return static_cast<std::size_t>(found - runs_.begin());
}

template <typename Take>
std::uint64_t RecordHistory::WalkLocked(std::uint64_t from, Take&& take) const {
  std::size_t index = RunAtLocked(from);
  if (index == runs_.size()) return std::max(from, next_);
  const std::uint64_t first = std::max(from, runs_[index].first);
  std::uint64_t number = runs_[index].first;
  for (; index < runs_.size(); ++index) {
    const Run& run = runs_[index];
    number = run.first;
    for (std::uint32_t at = run.begin; at != run.end; at = run.block->After(at), ++number) {
      if (number < first) continue;
      if (!take(run, at, number)) return first;
    }
  }
  return first;
}

HistoryLook RecordHistory::Look(std::uint64_t after, std::optional<Clock::time_point> since, std::size_t max_bytes,
                                Clock::time_point now) const {
  HistoryLook look;
  std::lock_guard lock(mutex_);
  look.next = next_;
  // Runs grown too old by `now` are as good as let go.
  auto held = runs_.begin();
  if (limits_.age.count() != 0) {
    const Clock::time_point oldest_kept = now - limits_.age;
    held = std::partition_point(runs_.begin(), runs_.end(),
                                [oldest_kept](const Run& run) { return run.last_arrival < oldest_kept; });
  }
  if (held != runs_.end()) look.held_seconds = std::chrono::duration<double>(now - held->first_arrival).count();
  auto run = held;
  if (since) {
    run = std::partition_point(held, runs_.end(), [since](const Run& r) { return r.last_arrival < *since; });
    look.from = run == runs_.end() ? next_ : run->first;
  } else {
    look.from = after + 1;
    run = std::max(held, runs_.begin() + static_cast<std::ptrdiff_t>(RunAtLocked(look.from)));
  }
  // The first run may begin before `from`; the others count whole.
  std::size_t bytes = 0;
  for (; run != runs_.end() && (look.runs.empty() || bytes < max_bytes); ++run) {
    look.runs.push_back(HeldRun{run->block, run->begin, run->end, run->first, run->count});
    if (look.runs.size() > 1) bytes += run->end - run->begin - RecordBlock::kLengthBytes * run->count;
  }
  return look;
}

namespace {

// Calls visit(bytes) for each record of `look` from `first` on while it returns true.
template <typename Visit>
void WalkLook(const HistoryLook& look, std::uint64_t first, Visit&& visit) {
  for (const HeldRun& run : look.runs) {
    std::uint64_t number = run.first;
    for (std::uint32_t at = run.begin; at != run.end; at = run.block->After(at), ++number) {
      if (number < first) continue;
      if (!visit(run.block->RecordAt(at))) return;
    }
  }
}

}  // namespace

LookedRecords FindRecords(const HistoryLook& look, std::size_t max_bytes) {
  LookedRecords found;
  found.first = look.runs.empty() ? std::max(look.from, look.next) : std::max(look.from, look.runs.front().first);
  WalkLook(look, found.first, [&](std::span<const std::uint8_t> record) {
    if (found.count != 0 && found.bytes + record.size() > max_bytes) return false;
    found.bytes += record.size();
    ++found.count;
    return true;
  });
  return found;
}

void AppendRecords(const HistoryLook& look, const LookedRecords& found, std::string& out) {
  out.reserve(out.size() + found.bytes);
  std::uint64_t left = found.count;
  WalkLook(look, found.first, [&](std::span<const std::uint8_t> record) {
    if (left == 0) return false;
    out.append(reinterpret_cast<const char*>(record.data()), record.size());
    return --left != 0;
  });
}

std::uint64_t RecordHistory::SharesFrom(std::uint64_t from, std::uint64_t before, std::size_t max_records,
                                        std::vector<QueuedRecord>& out) const {
  out.clear();
  std::lock_guard lock(mutex_);
  return WalkLocked(from, [&](const Run& run, std::uint32_t at, std::uint64_t number) {
    if (number >= before || out.size() == max_records) return false;
    out.emplace_back(run.block, at);
    return true;
  });
}

HistoryExtent RecordHistory::Extent(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (limits_.age.count() != 0) LetGoLocked(now);
  HistoryExtent extent;
  extent.next = next_;
  extent.first = runs_.empty() ? next_ : runs_.front().first;
  extent.held_bytes = held_bytes_;
  if (!runs_.empty()) extent.held_seconds = std::chrono::duration<double>(now - runs_.front().first_arrival).count();
  return extent;
}

}  // namespace vantrel
