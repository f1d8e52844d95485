#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

#include "server/record_channel.hpp"

namespace vantrel {

// A replay whose client has taken no byte for this long ends: far beyond any pause of a live
// reader (a busy page's longest task, a collection, a machine under load for a few seconds), and
// short enough that a reader that has stopped gives its turn, its chunk and its queue back soon.
inline constexpr std::chrono::milliseconds kDefaultReplayStallLimit{10'000};

// History replays served at once unless the host says otherwise: each one sends as fast as its
// client reads, so a few at once keep the workers free for the live stream.
inline constexpr int kDefaultReplaysAtOnce = 2;

// Turns to replay the history: at most `turns` sessions hold one at once; the others wait in
// line, first come first served, and are woken through their queue's waker when theirs comes.
// Any thread.
class ReplayTurns : public std::enable_shared_from_this<ReplayTurns> {
 public:
  explicit ReplayTurns(int turns) : free_(turns) {}

  // A session's place in line, then its turn; leaving it (destruction) gives the turn to the
  // next in line, or takes the session out of the line.
  class Place {
   public:
    Place() = default;
    Place(Place&&) noexcept = default;
    Place& operator=(Place&& other) noexcept;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() { Leave(); }

    [[nodiscard]] bool HasTurn() const noexcept { return granted_ && granted_->load(); }

   private:
    friend class ReplayTurns;
    void Leave() noexcept;
    std::shared_ptr<ReplayTurns> turns_;
    std::uint64_t ticket_ = 0;
    std::shared_ptr<std::atomic<bool>> granted_;
  };

  // Joins the line; `waker` is used once the turn has been given.
  [[nodiscard]] Place Join(RecordWaker waker);

 private:
  struct Waiting {
    std::uint64_t ticket;
    std::shared_ptr<std::atomic<bool>> granted;
    RecordWaker waker;
  };
  void GiveTurnsLocked();
  void Leave(std::uint64_t ticket) noexcept;

  std::mutex mutex_;
  int free_;
  std::uint64_t next_ticket_ = 1;
  std::deque<Waiting> line_;
};

}  // namespace vantrel
