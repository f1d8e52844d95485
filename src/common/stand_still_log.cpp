#include "common/stand_still_log.hpp"

#include <algorithm>

namespace vantrel {

void StandStillLog::Add(const StandStill& note) {
  std::lock_guard lock(mutex_);
  if (kept_.size() == kKept) kept_.pop_front();
  kept_.push_back(note);
  ++added_;
}

std::vector<StandStill> StandStillLog::Last() const {
  std::lock_guard lock(mutex_);
  return {kept_.begin(), kept_.end()};
}

std::vector<StandStill> StandStillLog::Since(std::uint64_t& seen) const {
  std::lock_guard lock(mutex_);
  const std::uint64_t fresh = std::min<std::uint64_t>(added_ - std::min(seen, added_), kept_.size());
  seen = added_;
  return {kept_.end() - static_cast<std::ptrdiff_t>(fresh), kept_.end()};
}

}  // namespace vantrel
