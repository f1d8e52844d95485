#include "server/server_status.hpp"

#include <gtest/gtest.h>

#include <string>

namespace vantrel {
namespace {

TEST(ServerStatusTest, EveryFieldInItsPlaceWithNothingAndWithEverything) {
  ServerStatus quiet;
  quiet.version = "0.1.0";
  quiet.running_since_unix_ms = 1765000000000;
  quiet.history_limit_seconds = 60;
  EXPECT_EQ(StatusJson(quiet),
            R"j({"product":"vantrel","version":"0.1.0","running_since_unix_ms":1765000000000,"clients":0,)j"
            R"j("records_sent":{"frame":0,"mouse":0,"raw_mouse":0},"records_dropped":{"no_client":0,)j"
            R"j("client_queue_bound":0,"hand_off_full":{"frame":0,"mouse":0,"raw_mouse":0}},)j"
            R"j("hand_off_drop_runs":[],"hand_off_holds_over_1ms":0,)j"
            R"j("clients_dropped_at_queue_bound":0,"clients_refused_at_limit":0,"hook_reinstalls":[],)j"
            R"j("computer_stood_still":[],"accepting_paused":null,"recording":null,"history":{"limit_seconds":60,"held_seconds":0.000,)j"
            R"j("held_bytes":0},"raw_input":false,"admin_focus":false})j");

  ServerStatus busy = quiet;
  busy.clients = 2;
  busy.records_sent = {144, 8000, 3};
  busy.records_no_client = 5;
  busy.records_lost_at_queue_bound = 262145;
  busy.clients_dropped_at_queue_bound = 1;
  busy.hand_off_full = {0, 7, 1};
  busy.hand_off_drop_runs = {{CountedKind::kMouse, 6, 1765000004000, 4000125000, 4000875000},
                             {CountedKind::kRawMouse, 1, 1765000005000, 0, 5000000125}};
  busy.hand_off_holds_over_1ms = 3;
  busy.clients_refused_at_limit = 4;
  busy.hook_reinstalls = {{1765000001000, 1000000000, 1250}, {1765000009000, 9000000000, 1003}};
  busy.computer_stood_still = {{1765000004000, 4000000000, 52'345'678}, {1765000005000, 5000000000, 5'000'001}};
  busy.accepting_paused = AcceptingPause{1765000002000, "Too many open files (os error 24)"};
  // A Windows path and a name beyond ASCII, as the Save-as dialog gives them.
  busy.recording = RecordingStatus{"C:\\Users\\Zoë\\Documents\\vantrel\\run \"1\".vcap", 4096, 1765000003000};
  busy.history_held_seconds = 59.9876;
  busy.history_held_bytes = 21600000;
  busy.raw_input = true;
  busy.admin_focus = true;
  EXPECT_EQ(StatusJson(busy),
            R"j({"product":"vantrel","version":"0.1.0","running_since_unix_ms":1765000000000,"clients":2,)j"
            R"j("records_sent":{"frame":144,"mouse":8000,"raw_mouse":3},"records_dropped":{"no_client":5,)j"
            R"j("client_queue_bound":262145,"hand_off_full":{"frame":0,"mouse":7,"raw_mouse":1}},)j"
            R"j("hand_off_drop_runs":[{"kind":"mouse","records":6,"at_unix_ms":1765000004000,)j"
            R"j("since_stream_nanos":4000125000,"at_stream_nanos":4000875000},{"kind":"raw_mouse","records":1,)j"
            R"j("at_unix_ms":1765000005000,"since_stream_nanos":0,"at_stream_nanos":5000000125}],)j"
            R"j("hand_off_holds_over_1ms":3,)j"
            R"j("clients_dropped_at_queue_bound":1,"clients_refused_at_limit":4,"hook_reinstalls":[)j"
            R"j({"at_unix_ms":1765000001000,"at_stream_nanos":1000000000,"silent_ms":1250},)j"
            R"j({"at_unix_ms":1765000009000,"at_stream_nanos":9000000000,"silent_ms":1003}],)j"
            R"j("computer_stood_still":[{"at_unix_ms":1765000004000,"at_stream_nanos":4000000000,"millis":52.346},)j"
            R"j({"at_unix_ms":1765000005000,"at_stream_nanos":5000000000,"millis":5.000}],)j"
            R"j("accepting_paused":{"since_unix_ms":1765000002000,"reason":"Too many open files (os error 24)"},)j"
            R"j("recording":{"file":"C:\\Users\\Zoë\\Documents\\vantrel\\run \"1\".vcap","bytes":4096,)j"
            R"j("since_unix_ms":1765000003000},"history":{"limit_seconds":60,"held_seconds":59.988,)j"
            R"j("held_bytes":21600000},"raw_input":true,"admin_focus":true})j");
}

}  // namespace
}  // namespace vantrel
