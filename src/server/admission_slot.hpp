#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "server/stream_gauge.hpp"

namespace vantrel {

// A number of places (connections, handshakes in progress, stream clients, page requests), taken
// by the accept loop or a handshake task and given back by the tasks they start.
struct AdmissionCount {
  AdmissionCount(int places, std::shared_ptr<StreamGauge> mirrored_on,
                 std::atomic<std::int64_t> StreamGauge::*mirrored_figure)
      : limit(places), gauge(std::move(mirrored_on)), figure(mirrored_figure) {}

  const int limit;
  std::atomic<int> in_use{0};
  // When set, the gauge's `figure` mirrors in_use.
  const std::shared_ptr<StreamGauge> gauge;
  std::atomic<std::int64_t> StreamGauge::*const figure;
};

// One of those places. The accept loop takes it and moves it into the task it starts, so it is
// given back however the task ends, and also when the task is destroyed without ever having
// started (the runtime shutting down first, say).
class AdmissionSlot {
 public:
  // A place, or nothing when all are taken.
  [[nodiscard]] static std::optional<AdmissionSlot> TryTake(const std::shared_ptr<AdmissionCount>& count) {
    // Handshake tasks on several workers take places at once: counted only while under the limit.
    int in_use = count->in_use.load();
    do {
      if (in_use >= count->limit) return std::nullopt;
    } while (!count->in_use.compare_exchange_weak(in_use, in_use + 1));
    return AdmissionSlot(count);
  }

  AdmissionSlot(AdmissionSlot&& other) noexcept = default;
  AdmissionSlot& operator=(AdmissionSlot&&) = delete;
  AdmissionSlot(const AdmissionSlot&) = delete;
  AdmissionSlot& operator=(const AdmissionSlot&) = delete;
  ~AdmissionSlot() {
    if (!count_) return;
    count_->in_use.fetch_sub(1);
    if (count_->gauge) ((*count_->gauge).*(count_->figure)).fetch_sub(1);
  }

 private:
  // The place is already counted in in_use.
  explicit AdmissionSlot(std::shared_ptr<AdmissionCount> count) : count_(std::move(count)) {
    if (count_->gauge) ((*count_->gauge).*(count_->figure)).fetch_add(1);
  }

  std::shared_ptr<AdmissionCount> count_;  // empty once moved from
};

}  // namespace vantrel
