#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/stand_still_log.hpp"
#include "server/server_counters.hpp"

namespace vantrel {

// One time Windows dropped the mouse hook and the input thread installed it again.
struct HookReinstall {
  std::int64_t at_unix_ms = 0;       // when it was installed again, wall clock
  std::uint64_t at_stream_nanos = 0;  // the same moment on the stream's clock
  std::int64_t silent_ms = 0;         // from the last mouse record until then
};

// One run of records a producer could not hand over (its ring full), placed in the stream: they
// fell between the kind's record stamped `since_stream_nanos` (0: none before) and the next one
// sent, stamped `at_stream_nanos`, whose delta spans the run.
struct HandOffDropRun {
  CountedKind kind = CountedKind::kMouse;
  std::uint64_t records = 0;
  std::int64_t at_unix_ms = 0;  // when the bridge took the record after the run, wall clock
  std::uint64_t since_stream_nanos = 0;
  std::uint64_t at_stream_nanos = 0;
};

// A recording under way.
struct RecordingStatus {
  std::string file;  // UTF-8
  std::uint64_t bytes = 0;  // written to the file so far, header included
  std::int64_t since_unix_ms = 0;
};

// What the host knows that the server does not, for /status.json; each may be left empty (the
// field then reads as nothing happened). Called on a server worker, from any thread.
struct StatusSources {
  // Records the producers could not hand over because the hand-off to the event bridge was full,
  // per kind (frame, mouse, raw mouse).
  std::function<KindCounts()> hand_off_drops;
  // The last 100 of those drops' runs, oldest first.
  std::function<std::vector<HandOffDropRun>()> hand_off_drop_runs;
  // Times the event bridge held a record back for over 1 ms behind a producer busy in its emit.
  std::function<std::uint64_t()> hand_off_holds_over_1ms;
  std::function<std::vector<HookReinstall>()> hook_reinstalls;
  // The stand-still probe's notes, oldest first (nothing while it is off).
  std::function<std::vector<StandStill>()> stand_stills;
  std::function<bool()> raw_input;
  // Whether the window with the focus belongs to an elevated process while this one is not.
  std::function<bool()> admin_focus;
};

// Everything /status.json says, at one moment.
struct ServerStatus {
  std::string version;
  std::int64_t running_since_unix_ms = 0;
  std::int64_t clients = 0;
  KindCounts records_sent{};
  std::uint64_t records_no_client = 0;
  std::uint64_t records_lost_at_queue_bound = 0;
  std::uint64_t clients_dropped_at_queue_bound = 0;
  KindCounts hand_off_full{};
  std::vector<HandOffDropRun> hand_off_drop_runs;
  std::uint64_t hand_off_holds_over_1ms = 0;
  std::uint64_t clients_refused_at_limit = 0;
  std::vector<HookReinstall> hook_reinstalls;
  std::vector<StandStill> computer_stood_still;
  std::optional<AcceptingPause> accepting_paused;
  std::optional<RecordingStatus> recording;
  std::int64_t history_limit_seconds = 0;
  double history_held_seconds = 0;
  std::uint64_t history_held_bytes = 0;
  bool raw_input = false;
  bool admin_focus = false;
};

// The status as one JSON object (UTF-8, fields in a fixed order, no whitespace).
[[nodiscard]] std::string StatusJson(const ServerStatus& status);

}  // namespace vantrel
