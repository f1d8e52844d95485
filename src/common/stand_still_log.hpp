#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace vantrel {

// One time the stand-still probe woke up late: the computer ran none of this process's threads
// from `at` for `nanos`.
struct StandStill {
  std::int64_t at_unix_ms = 0;        // the probe's last wake-up before it, wall clock
  std::uint64_t at_stream_nanos = 0;  // the same moment on the stream's clock
  std::uint64_t nanos = 0;            // from that wake-up to the next
};

// The probe's notes: the last kStandStillsKept for /status.json, and every note numbered so that a
// recording can take those it has not written yet. The probe adds one at most every few
// milliseconds, so a mutex costs nothing that matters; any thread.
class StandStillLog {
 public:
  static constexpr std::size_t kKept = 100;

  void Add(const StandStill& note);
  // The notes kept, oldest first.
  [[nodiscard]] std::vector<StandStill> Last() const;
  // The notes added since `seen` notes had been (those still kept), oldest first; `seen` becomes
  // the number added so far.
  [[nodiscard]] std::vector<StandStill> Since(std::uint64_t& seen) const;

 private:
  mutable std::mutex mutex_;
  std::deque<StandStill> kept_;
  std::uint64_t added_ = 0;
};

}  // namespace vantrel
