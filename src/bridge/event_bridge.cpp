#include "bridge/event_bridge.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "common/detached_thread.hpp"

namespace vantrel {

void EventBridgeBody(EventReceiver events, RecordSender broadcast) {
  while (std::optional<StampedRecord> record = events.Receive()) {
    // Laid straight from the ring's slot into the channel's block. Refused only when the
    // Broadcaster is gone; the record is dropped here.
    (void)broadcast.SendBytes(record->Bytes());
  }
  { EventReceiver released = std::move(events); }
  { RecordSender released = std::move(broadcast); }
}

bool StartEventBridge(EventReceiver events, RecordSender broadcast, ThreadStarter start_thread) {
  return start_thread([events = std::move(events), broadcast = std::move(broadcast)]() mutable {
    EventBridgeBody(std::move(events), std::move(broadcast));
  });
}

}  // namespace vantrel
