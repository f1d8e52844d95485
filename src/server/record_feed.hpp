#pragma once

#include "server/record_channel.hpp"

namespace vantrel {

// Where the stream's records come from. The server starts its feed once, before it opens the
// listener, with the sending end of the broadcast channel; the feed sends every record, in
// order, and releases that end when its source ends (which closes the channel).
class RecordFeed {
 public:
  virtual ~RecordFeed() = default;
  // False when the feed could not start; the sending end is then released.
  [[nodiscard]] virtual bool Start(RecordSender broadcast) = 0;
};

}  // namespace vantrel
