#pragma once

#include <system_error>

#include "capture/event_channel.hpp"
#include "server/server_settings.hpp"

namespace vantrel {

// Body of the server thread: builds the asynchronous runtime (one worker thread per logical
// processor), runs ServerMain on this thread until it returns, reports the failures ServerMain
// cannot report itself (the runtime not being built, an unexpected failure escaping it), and
// shuts the runtime down, closing every client without a close frame. Returns when the server
// has ended; the program never waits for that.
void ServerThreadBody(EventReceiver events, ServerSettings settings);

// While set to an error, building the runtime fails with it.
void FailRuntimeCreationForTesting(std::error_code error);

}  // namespace vantrel
