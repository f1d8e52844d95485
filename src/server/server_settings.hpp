#pragma once

#include <string>

#include "server/websocket/origin_policy.hpp"

namespace vantrel {

// What the streaming server is started with. The program itself always listens on
// 127.0.0.1:12345; tests and vantrel-synth pass other ports.
struct ServerSettings {
  std::string listen_address = "127.0.0.1:12345";
  ws::OriginPolicy origins;
};

}  // namespace vantrel
