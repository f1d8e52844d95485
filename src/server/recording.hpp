#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <asio/io_context.hpp>

#include "common/detached_thread.hpp"
#include "common/expected.hpp"
#include "common/stand_still_log.hpp"
#include "server/record_channel.hpp"
#include "server/recording_file.hpp"
#include "server/server_status.hpp"

namespace vantrel {

// Records a recording's queue holds at most: half a minute at 8,000 a second. A disk that
// falls this far behind ends the recording, not the stream.
inline constexpr std::size_t kRecordingQueueRecords = 262'144;
// How often the writer takes what is queued and writes it: the file is never more than this
// behind the stream (well within a second), and a recording costs four wake-ups a second.
inline constexpr std::chrono::milliseconds kRecordingWritePeriod{250};

// How a recording that ended by itself says why, on its writer's thread: one text for people,
// naming the file.
using RecordingFailureReport = std::function<void(const std::string& text)>;

struct RecordingOptions {
  std::size_t queue_records = kRecordingQueueRecords;
  std::chrono::milliseconds write_period = kRecordingWritePeriod;
  RecordingFileOpener open = &OpenRecordingFile;
  ThreadStarter start_thread = &StartDetachedThread;
  // The stand-still probe's notes, written into the file as they come (version 4); none: a
  // version 2 file.
  std::shared_ptr<const StandStillLog> stand_stills;
};

// One recording to a capture file in the page's format (version 2): the header line and a
// segment mark with the wall-clock start are written when it starts, then every record it is
// fed, back to back exactly as sent (version 4 with the stand-still probe's notes among them, each
// after the records taken with it), by a writer thread of its own, so that a slow disk holds
// up nobody. It is fed as a tap of the fan-out, through a bounded queue: a queue that fills up
// ends the recording. A failed write ends it too, and cuts the file back to its last whole
// record. Either way the failure goes to the report, and the stream goes on. Its path is shown
// to people (the report, the status) in a UTF-8 form; the file is opened by the path itself.
class Recording {
 public:
  // Makes the file and writes its head, then, once its writer runs, gives it `path`'s name:
  // until then whatever is at `path` is left as it was, and a failure removes the new file.
  // The error is a text naming the file. `tap` receives the queue's sending end, to be fed by
  // the fan-out. Takes no lock a server thread waits on: a slow path holds up nobody.
  [[nodiscard]] static Expected<std::shared_ptr<Recording>, std::string> Start(const std::filesystem::path& path,
                                                                              ExistingFile existing,
                                                                              RecordingFailureReport report,
                                                                              RecordSender& tap,
                                                                              RecordingOptions options = {});

  // Writes what is queued, closes the file and waits until that is done. Any thread but the
  // writer's; more than once is harmless.
  void Stop();

  // Ended: stopped, or failed.
  [[nodiscard]] bool Ended() const;
  [[nodiscard]] RecordingStatus Status() const;

  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;
  ~Recording();

  struct Writer;

 private:
  Recording() = default;

  std::shared_ptr<Writer> writer_;
};

}  // namespace vantrel
