#include "server/session_strands.hpp"

#include <algorithm>
#include <utility>

namespace vantrel {

SessionStrands::SessionStrands(asio::any_io_executor workers, std::size_t sessions_per_strand)
    : workers_(std::move(workers)), sessions_per_strand_(std::max<std::size_t>(1, sessions_per_strand)) {}

SessionStrands::Place::Place(std::shared_ptr<SessionStrands> strands, std::size_t index) noexcept
    : strands_(std::move(strands)), index_(index) {
  std::lock_guard lock(strands_->mutex_);
  executor_ = strands_->slots_[index_].strand;
}

SessionStrands::Place::Place(Place&& other) noexcept
    : strands_(std::move(other.strands_)), index_(other.index_), executor_(std::move(other.executor_)) {}

SessionStrands::Place::~Place() {
  if (!strands_) return;
  std::lock_guard lock(strands_->mutex_);
  --strands_->slots_[index_].sessions;
}

SessionStrands::Place SessionStrands::Take() {
  std::size_t index = 0;
  {
    std::lock_guard lock(mutex_);
    // The first strand with room, so that few clients share one strand; a strand left empty by
    // departed clients is filled again before a new one is made.
    while (index < slots_.size() && slots_[index].sessions >= sessions_per_strand_) ++index;
    if (index == slots_.size()) slots_.push_back(Slot{asio::make_strand(workers_), 0});
    ++slots_[index].sessions;
  }
  return Place(shared_from_this(), index);
}

}  // namespace vantrel
