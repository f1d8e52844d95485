#include "server/fan_out_load.hpp"

namespace vantrel {

namespace {

// The bound of the earlier rule, kept for the benchmark's side-by-side comparison.
constexpr std::size_t kFewClients = 16;

}  // namespace

bool SessionsOnStrand(std::size_t sessions, std::size_t busy) noexcept {
  return sessions <= kStrandSessions && busy == 0;
}

void FanOutLoad::PassDone(std::size_t sessions, std::size_t busy) noexcept {
  bool on_strand = false;
  switch (policy_) {
    case SessionWakeUpPolicy::kOwnExecutor:
      break;
    case SessionWakeUpPolicy::kStrandWhileFew:
      on_strand = sessions <= kFewClients;
      break;
    case SessionWakeUpPolicy::kByLoad:
      on_strand = SessionsOnStrand(sessions, busy);
      break;
  }
  on_strand_.store(on_strand, std::memory_order_relaxed);
}

}  // namespace vantrel
