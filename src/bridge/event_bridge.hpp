#pragma once

#include <optional>
#include <vector>

#include "capture/event_path.hpp"
#include "common/detached_thread.hpp"
#include "server/record_channel.hpp"
#include "server/record_feed.hpp"
#include "server/server_counters.hpp"
#include "server/server_status.hpp"

namespace vantrel {

// The event bridge: takes every record from the event path, in the order of the stamps across
// the producers' rings, and sends its bytes, unchanged, into the asynchronous BroadcastChannel
// as an EventRecord. It sleeps in one blocking receive while the rings are empty. While the
// BroadcastChannel's receiving end is gone, records are still taken and then dropped, so the
// rings keep room. Returns when the event path is gone, having released its receiving end and
// then the BroadcastChannel's sending end (which closes that channel).
void EventBridgeBody(EventReceiver events, RecordSender broadcast);

// Runs EventBridgeBody on a thread `start_thread` starts (a detached one with a 2 MiB stack).
// False when the thread could not be created; both ends are then released.
[[nodiscard]] bool StartEventBridge(EventReceiver events, RecordSender broadcast,
                                    ThreadStarter start_thread = &StartDetachedThread);

// The records each kind's producer could not hand over because its ring was full, per kind as the
// server's status counts them; `path` must outlive every call.
[[nodiscard]] inline KindCounts HandOffDrops(const EventPath& path) noexcept {
  KindCounts counts{};
  counts[static_cast<std::size_t>(CountedKind::kFrame)] = path.DroppedRecords(kFrameRecordTag);
  counts[static_cast<std::size_t>(CountedKind::kMouse)] = path.DroppedRecords(kMouseRecordTag);
  counts[static_cast<std::size_t>(CountedKind::kRawMouse)] = path.DroppedRecords(kRawMouseRecordTag);
  return counts;
}

// The runs of those drops, placed in the stream, as the server's status lists them.
[[nodiscard]] inline std::vector<HandOffDropRun> HandOffDropRuns(const EventPath& path) {
  std::vector<HandOffDropRun> runs;
  for (const DropRun& run : path.DropRuns()) {
    const std::optional<CountedKind> kind = KindOfTag(run.tag);
    if (!kind) continue;
    runs.push_back({*kind, run.records, run.at_unix_ms, run.since_stamp_nanos, run.at_stamp_nanos});
  }
  return runs;
}

// The sources of /status.json's hand-off fields, in the program and in vantrel-synth.
inline void AddHandOffStatus(StatusSources& sources, const EventPath& path) {
  sources.hand_off_drops = [&path] { return HandOffDrops(path); };
  sources.hand_off_drop_runs = [&path] { return HandOffDropRuns(path); };
  sources.hand_off_holds_over_1ms = [&path] { return path.HoldsOver1ms(); };
}

// The server's record feed in the program and in vantrel-synth: the capture path's event path,
// through the bridge thread. Until started it holds the path's receiving end.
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
