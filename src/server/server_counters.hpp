#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "common/event_record.hpp"

namespace vantrel {

// The wall clock, in milliseconds since the Unix epoch.
[[nodiscard]] inline std::int64_t UnixMillisNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The record kinds the server counts by; a record of another tag is counted by none.
enum class RecordKind { kFrame, kMouse, kRawMouse };
inline constexpr std::size_t kRecordKinds = 3;

[[nodiscard]] constexpr std::optional<RecordKind> KindOfTag(std::uint8_t tag) noexcept {
  if (tag == kFrameRecordTag) return RecordKind::kFrame;
  if (tag == kMouseRecordTag) return RecordKind::kMouse;
  if (tag == kRawMouseRecordTag) return RecordKind::kRawMouse;
  return std::nullopt;
}

// Per kind: frame, mouse, raw mouse.
using KindCounts = std::array<std::uint64_t, kRecordKinds>;

// A pause in accepting: since when (ms since the Unix epoch) and why.
struct AcceptingPause {
  std::int64_t since_unix_ms = 0;
  std::string reason;
};

// What the server has done since it started, for /status.json. Written by the Broadcaster, the
// accept loop and the fan-out; read from any thread.
struct ServerCounters {
  // Records the Broadcaster took from the event bridge, per kind.
  std::array<std::atomic<std::uint64_t>, kRecordKinds> records_sent{};
  // Records that reached the Broadcaster while no WebSocket client was registered.
  std::atomic<std::uint64_t> records_no_client{0};
  // For each client dropped because its queue reached its bound: the records queued for it and
  // never sent (the bound), and the one that found the queue full.
  std::atomic<std::uint64_t> records_lost_at_queue_bound{0};
  std::atomic<std::uint64_t> clients_dropped_at_queue_bound{0};
  // Connections closed at once because --max-clients connections were held.
  std::atomic<std::uint64_t> clients_refused_at_limit{0};

  void CountSent(std::uint8_t tag) noexcept {
    if (const auto kind = KindOfTag(tag)) records_sent[static_cast<std::size_t>(*kind)].fetch_add(1, std::memory_order_relaxed);
  }
  [[nodiscard]] KindCounts Sent() const noexcept {
    KindCounts counts{};
    for (std::size_t i = 0; i < kRecordKinds; ++i) counts[i] = records_sent[i].load(std::memory_order_relaxed);
    return counts;
  }

  void SetAcceptingPause(std::optional<AcceptingPause> pause) {
    std::lock_guard lock(pause_mutex_);
    pause_ = std::move(pause);
  }
  [[nodiscard]] std::optional<AcceptingPause> Pause() const {
    std::lock_guard lock(pause_mutex_);
    return pause_;
  }

 private:
  mutable std::mutex pause_mutex_;
  std::optional<AcceptingPause> pause_;
};

}  // namespace vantrel
