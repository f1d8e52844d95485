#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/detached_thread.hpp"
#include "server/fan_out_load.hpp"
#include "server/server_control.hpp"
#include "server/http/live_route.hpp"
#include "server/record_history.hpp"
#include "server/replay_turns.hpp"
#include "server/server_failure.hpp"
#include "server/server_status.hpp"
#include "server/websocket/origin_policy.hpp"

namespace vantrel {

// A client that falls this many records behind is dropped, so that a client that stalls cannot
// exhaust the memory while the others are served.
inline constexpr std::size_t kClientQueueCapacity = 262'144;

// Stream clients served at once unless the host says otherwise (--max-clients).
inline constexpr int kDefaultMaxClients = 1000;

// How the server says that it cannot accept connections for now (out of descriptors, say) and
// keeps trying: one line of text, once per such episode. Called on the server thread.
using AcceptPauseReport = std::function<void(const std::string&)>;

// What the streaming server is started with. The program always listens on 127.0.0.1:12345;
// tests and vantrel-synth pass other ports. Every host passes a control.
struct ServerSettings {
  std::string listen_address = "127.0.0.1:12345";
  ws::OriginPolicy origins;
  std::shared_ptr<ServerControl> control;
  // Records a ClientQueue holds at most; only tests change it.
  std::size_t client_queue_records = kClientQueueCapacity;
  // Stream clients at most, each from its accepted request until it is closed; one beyond it is
  // closed without a response. Page requests have places of their own (kMaxPageRequests), and
  // connections, from their accept on, are held to the two together, so that descriptors are
  // bounded too; one beyond them is closed at once.
  int max_clients = kDefaultMaxClients;
  // Where the server's failures go; without one, they are written to standard error.
  ServerFailureReport report_failure;
  // Where a pause in accepting goes; without one, it is written to standard error. Nothing
  // modal: the streams already running go on.
  AcceptPauseReport report_accept_pause;
  // Where sessions woken by a fan-out pass go on; only vantrel-synth's benchmark option changes it.
  SessionWakeUpPolicy session_wake_ups = SessionWakeUpPolicy::kByLoad;
  // How much of the recent stream is kept for clients that ask for it (--history).
  HistoryLimits history{};
  // History replays served at once (the others wait their turn), and how long a replay's client
  // may take nothing before it is given up; only tests change them.
  int replays_at_once = kDefaultReplaysAtOnce;
  std::chrono::milliseconds replay_stall_limit = kDefaultReplayStallLimit;
  // What the host adds to /status.json.
  StatusSources status;
  // Paths answered with what their handler makes at the time of the request, beside the page's
  // files (the server adds its own, such as /status.json).
  std::vector<http::LiveRoute> live_routes;
  // How the runtime's worker threads are started; only tests change it.
  ThreadStarter start_worker = &StartDetachedThread;
};

}  // namespace vantrel
