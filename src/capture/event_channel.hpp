#pragma once

#include <memory>
#include <optional>

#include "common/channel_end.hpp"
#include "common/event_record.hpp"

namespace vantrel {

namespace detail {
struct EventChannelState;
}

// Sending end of the EventChannel. Move-only; releasing it (destruction) is what
// eventually lets the receiver see "closed".
class EventSender {
 public:
  EventSender() = default;
  explicit EventSender(std::shared_ptr<detail::EventChannelState> state) noexcept;
  EventSender(EventSender&&) noexcept;
  EventSender& operator=(EventSender&&) noexcept;
  ~EventSender();

  // Never waits. Empty result on success; on failure (the receiving end is gone)
  // the record is handed back to the caller.
  [[nodiscard]] std::optional<EventRecord> Send(EventRecord record);

 private:
  ChannelSender<detail::EventChannelState> end_;
};

// Receiving end of the EventChannel. Move-only; releasing it makes every later send fail.
class EventReceiver {
 public:
  EventReceiver() = default;
  explicit EventReceiver(std::shared_ptr<detail::EventChannelState> state) noexcept;
  EventReceiver(EventReceiver&&) noexcept;
  EventReceiver& operator=(EventReceiver&&) noexcept;
  ~EventReceiver();

  // Blocks with no time limit. Empty only when every sender is gone and nothing is left.
  [[nodiscard]] std::optional<EventRecord> Receive();

  [[nodiscard]] bool valid() const noexcept { return end_.state() != nullptr; }

 private:
  ChannelReceiver<detail::EventChannelState> end_;
};

// The blocking, unbounded, multi-producer single-consumer FIFO from the producers to
// the event bridge, created with exactly one sending and one receiving end.
struct EventChannelEnds {
  EventSender sender;
  EventReceiver receiver;
};
[[nodiscard]] EventChannelEnds MakeEventChannel();

}  // namespace vantrel
