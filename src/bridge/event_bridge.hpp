#pragma once

#include "capture/event_channel.hpp"
#include "common/detached_thread.hpp"
#include "server/record_channel.hpp"
#include "server/record_feed.hpp"

namespace vantrel {

// The event bridge: moves every record, unchanged and in order, from the blocking EventChannel
// into the asynchronous BroadcastChannel. While the BroadcastChannel's receiving end is gone,
// records are still taken and then dropped, so the EventChannel never grows. Returns when the
// EventChannel closes, having released its receiving end and then the BroadcastChannel's
// sending end (which closes that channel).
void EventBridgeBody(EventReceiver events, RecordSender broadcast);

// Runs EventBridgeBody on a thread `start_thread` starts (a detached one with a 2 MiB stack).
// False when the thread could not be created; both ends are then released.
[[nodiscard]] bool StartEventBridge(EventReceiver events, RecordSender broadcast,
                                    ThreadStarter start_thread = &StartDetachedThread);

// The server's record feed in the program and in vantrel-synth: the capture path's
// EventChannel, through the bridge thread. Until started it holds the channel's receiving end.
class EventBridge final : public RecordFeed {
 public:
  explicit EventBridge(EventReceiver events, ThreadStarter start_thread = &StartDetachedThread)
      : events_(std::move(events)), start_thread_(start_thread) {}

  [[nodiscard]] bool Start(RecordSender broadcast) override {
    return StartEventBridge(std::move(events_), std::move(broadcast), start_thread_);
  }

 private:
  EventReceiver events_;
  ThreadStarter start_thread_;
};

}  // namespace vantrel
