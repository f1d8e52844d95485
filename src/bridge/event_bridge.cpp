#include "bridge/event_bridge.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "common/detached_thread.hpp"

namespace vantrel {

void EventBridgeBody(EventReceiver events, RecordSender broadcast) {
  while (std::optional<StampedRecord> record = events.Receive()) {
    const std::span<const std::uint8_t> bytes = record->Bytes();
    // Handed back only when the Broadcaster is gone; the record is dropped here.
    (void)broadcast.Send(EventRecord(bytes.begin(), bytes.end()));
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
