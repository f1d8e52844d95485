#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include "server/stream_gauge.hpp"

namespace vantrel {

// The handshakes in progress, shared by the accept loop and the handshake tasks.
struct HandshakeCount {
  std::atomic<int> in_use{0};
  std::shared_ptr<StreamGauge> gauge;  // mirrors in_use when set
};

// One handshake's place among those allowed at once. The accept loop takes it and moves it into
// the handshake task, so it is given back however the task ends, and also when the task is
// destroyed without ever having started (the runtime shutting down first, say).
class HandshakeSlot {
 public:
  // One of `limit` places, or nothing when all are taken.
  [[nodiscard]] static std::optional<HandshakeSlot> TryTake(const std::shared_ptr<HandshakeCount>& count, int limit) {
    // Only the accept loop takes places, so looking first and then counting cannot overshoot.
    if (count->in_use.load() >= limit) return std::nullopt;
    return HandshakeSlot(count);
  }

  HandshakeSlot(HandshakeSlot&& other) noexcept = default;
  HandshakeSlot& operator=(HandshakeSlot&&) = delete;
  HandshakeSlot(const HandshakeSlot&) = delete;
  HandshakeSlot& operator=(const HandshakeSlot&) = delete;
  ~HandshakeSlot() {
    if (!count_) return;
    count_->in_use.fetch_sub(1);
    if (count_->gauge) count_->gauge->pending_handshakes.fetch_sub(1);
  }

 private:
  explicit HandshakeSlot(std::shared_ptr<HandshakeCount> count) : count_(std::move(count)) {
    count_->in_use.fetch_add(1);
    if (count_->gauge) count_->gauge->pending_handshakes.fetch_add(1);
  }

  std::shared_ptr<HandshakeCount> count_;  // empty once moved from
};

}  // namespace vantrel
