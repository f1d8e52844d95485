#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "common/detached_thread.hpp"
#include "server/server_control.hpp"
#include "server/server_failure.hpp"
#include "server/websocket/origin_policy.hpp"

namespace vantrel {

// A client that falls this many records behind is dropped, so that a client that stalls cannot
// exhaust the memory while the others are served.
inline constexpr std::size_t kClientQueueCapacity = 262'144;

// What the streaming server is started with. The program itself always listens on
// 127.0.0.1:12345 with no control; tests and vantrel-synth pass other ports and a control.
struct ServerSettings {
  std::string listen_address = "127.0.0.1:12345";
  ws::OriginPolicy origins;
  std::shared_ptr<ServerControl> control;
  // Records a ClientQueue holds at most; only tests change it.
  std::size_t client_queue_records = kClientQueueCapacity;
  // Where the server's failures go; without one, they are written to standard error.
  ServerFailureReport report_failure;
  // How the runtime's worker threads are started; only tests change it.
  ThreadStarter start_worker = &StartDetachedThread;
};

}  // namespace vantrel
