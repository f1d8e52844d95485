#pragma once

#include "capture/event_channel.hpp"
#include "server/server_settings.hpp"

namespace vantrel {

// Body of the server thread: builds the asynchronous runtime, runs the server on it until
// the server ends, reports the failures the server cannot report itself, shuts the runtime
// down. Returns when the server has ended; the program never waits for that.
void ServerThreadBody(EventReceiver receiver, ServerSettings settings);

}  // namespace vantrel
