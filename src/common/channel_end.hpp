#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace vantrel {

// One end of a channel whose state both ends share. Move-only; an end holds its place in the
// state from the moment it is made from a state until it is released (by Release, by being
// assigned over, or by its destruction), which happens once: `Side::Join(state)` runs at the
// start, `Side::Leave(state)` at the end. A moved-from or default-made end holds nothing.
template <typename State, typename Side>
class ChannelEnd {
 public:
  ChannelEnd() = default;
  explicit ChannelEnd(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {
    if (state_) Side::Join(*state_);
  }
  ChannelEnd(ChannelEnd&&) noexcept = default;
  ChannelEnd& operator=(ChannelEnd&& other) noexcept {
    if (this != &other) {
      Release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ChannelEnd(const ChannelEnd&) = delete;
  ChannelEnd& operator=(const ChannelEnd&) = delete;
  ~ChannelEnd() { Release(); }

  void Release() noexcept {
    if (std::shared_ptr<State> state = std::exchange(state_, nullptr)) Side::Leave(*state);
  }

  // Null once released.
  [[nodiscard]] State* state() const noexcept { return state_.get(); }
  [[nodiscard]] const std::shared_ptr<State>& shared_state() const noexcept { return state_; }

 private:
  std::shared_ptr<State> state_;
};

// The two sides of a channel with any number of senders and one receiver. The state holds
// `mutex`, `senders` and `receiver_alive`, and under its lock can wake its receiver
// (WakeReceiverLocked) and hand over all it still holds (TakeAllLocked).
template <typename State>
struct SendingSide {
  static void Join(State& state) {
    std::lock_guard lock(state.mutex);
    ++state.senders;
  }
  static void Leave(State& state) noexcept {
    std::lock_guard lock(state.mutex);
    // The last sender gone closes the channel: a waiting receiver must see it.
    if (--state.senders == 0) state.WakeReceiverLocked();
  }
};

template <typename State>
struct ReceivingSide {
  static void Join(State&) noexcept {}
  static void Leave(State& state) noexcept {
    // What the channel still holds is freed outside its lock; sends fail from now on.
    auto dropped = [&state] {
      std::lock_guard lock(state.mutex);
      state.receiver_alive = false;
      return state.TakeAllLocked();
    }();
    (void)dropped;
  }
};

template <typename State>
using ChannelSender = ChannelEnd<State, SendingSide<State>>;
template <typename State>
using ChannelReceiver = ChannelEnd<State, ReceivingSide<State>>;

}  // namespace vantrel
