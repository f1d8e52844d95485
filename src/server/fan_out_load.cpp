#include "server/fan_out_load.hpp"

namespace vantrel {

namespace {

// The bound of the earlier rule, kept for the benchmark's side-by-side comparison.
constexpr std::size_t kFewClients = 16;

}  // namespace

bool SessionsOnStrand(std::size_t sessions, std::uint64_t deliveries_per_second) noexcept {
  return sessions <= kStrandSessionsPerPass && deliveries_per_second <= kStrandDeliveriesPerSecond;
}

void FanOutLoad::PassDone(std::size_t sessions, std::chrono::steady_clock::time_point now) noexcept {
  bool on_strand = false;
  switch (policy_) {
    case SessionWakeUpPolicy::kOwnExecutor:
      break;
    case SessionWakeUpPolicy::kStrandWhileFew:
      on_strand = sessions <= kFewClients;
      break;
    case SessionWakeUpPolicy::kByLoad: {
      window_deliveries_ += sessions;
      const auto elapsed = now - window_start_;
      if (elapsed >= kWindow) {
        // A window that began before an idle spell counts the spell too: the rate it gives is
        // low, and so is the load.
        const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
        deliveries_per_second_ = window_deliveries_ * 1'000'000'000ULL / static_cast<std::uint64_t>(nanos);
        window_start_ = now;
        window_deliveries_ = 0;
      }
      on_strand = SessionsOnStrand(sessions, deliveries_per_second_);
      break;
    }
  }
  on_strand_.store(on_strand, std::memory_order_relaxed);
}

}  // namespace vantrel
