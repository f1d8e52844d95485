#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/detached_thread.hpp"
#include "server/server_control.hpp"
#include "server/http/live_route.hpp"
#include "server/server_failure.hpp"
#include "server/websocket/origin_policy.hpp"

namespace vantrel {

// A client that falls this many records behind is dropped, so that a client that stalls cannot
// exhaust the memory while the others are served.
inline constexpr std::size_t kClientQueueCapacity = 262'144;

// Connections served at once unless the host says otherwise (--max-clients).
inline constexpr int kDefaultMaxClients = 1000;

// How the server says that it cannot accept connections for now (out of descriptors, say) and
// keeps trying: one line of text, once per such episode. Called on the server thread.
using AcceptPauseReport = std::function<void(const std::string&)>;

// What the streaming server is started with. The program itself always listens on
// 127.0.0.1:12345 with no control; tests and vantrel-synth pass other ports and a control.
struct ServerSettings {
  std::string listen_address = "127.0.0.1:12345";
  ws::OriginPolicy origins;
  std::shared_ptr<ServerControl> control;
  // Records a ClientQueue holds at most; only tests change it.
  std::size_t client_queue_records = kClientQueueCapacity;
  // Connections at most, from the moment each is accepted until it is closed (pending
  // handshakes included), so the bound holds for descriptors too; one beyond it is closed at once.
  int max_clients = kDefaultMaxClients;
  // Where the server's failures go; without one, they are written to standard error.
  ServerFailureReport report_failure;
  // Where a pause in accepting goes; without one, it is written to standard error. Nothing
  // modal: the streams already running go on.
  AcceptPauseReport report_accept_pause;
  // Paths on the stream's port answered from the program's state (the page's requests).
  std::vector<http::LiveRoute> live_routes;
  // How the runtime's worker threads are started; only tests change it.
  ThreadStarter start_worker = &StartDetachedThread;
};

}  // namespace vantrel
