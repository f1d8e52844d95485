#pragma once

#include <memory>

#include "server/record_feed.hpp"
#include "server/server_settings.hpp"

namespace vantrel {

// Body of the server thread: builds the asynchronous runtime (one worker thread per logical
// processor), runs ServerMain with `feed` on this thread until it returns, reports the failures
// ServerMain cannot report itself (the runtime not being built, an unexpected failure escaping
// it or one of its tasks), shuts the runtime down, closing every client without a close frame,
// and then tells the settings' control that the server has ended. A feed that was never started
// is released with the runtime's failure.
void ServerThreadBody(std::unique_ptr<RecordFeed> feed, ServerSettings settings);

}  // namespace vantrel
