#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace vantrel {

// How far the streaming server lags behind its producer, read by a producer that paces itself
// on it (vantrel-synth at full speed). The program itself reads nothing from it.
struct StreamGauge {
  // A ClientQueue holding more records than this counts as deep.
  static constexpr std::size_t kDeepQueueRecords = 512;

  // Records the Broadcaster has taken and fanned out, since the server started.
  std::atomic<std::uint64_t> records_fanned_out{0};
  // ClientQueues currently holding more than kDeepQueueRecords records.
  std::atomic<std::int64_t> deep_queues{0};
  // ClientSessions started and not yet ended (their connection closed).
  std::atomic<std::int64_t> client_sessions{0};
  // Opening handshakes in progress (accepted, neither admitted nor refused yet).
  std::atomic<std::int64_t> pending_handshakes{0};
  // Connections accepted and not yet closed, pending handshakes included.
  std::atomic<std::int64_t> connections{0};
  // Stream clients counted against the client limit: from their accepted upgrade request until
  // their connection is closed.
  std::atomic<std::int64_t> clients{0};
  // Page requests from their head until their answer is written.
  std::atomic<std::int64_t> page_requests{0};
  // The Broadcaster's longest wait for the history's lock while a reader held it, in ns: what
  // readers of the history cost the live stream (vantrel-synth --report-lock-wait prints it).
  std::atomic<std::int64_t> history_lock_longest_wait_nanos{0};
};

}  // namespace vantrel
