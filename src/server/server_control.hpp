#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/expected.hpp"
#include "server/record_channel.hpp"
#include "server/recording.hpp"

#include "server/server_counters.hpp"
#include "server/stream_gauge.hpp"

namespace vantrel {

// What a host of the streaming server sees of it: where it listens, how far behind its clients
// are, and a way to end it. vantrel-synth and the tests use all of it; the program waits for the
// listener to open the viewer, and at its own end stops the server and waits for it briefly.
class ServerControl {
 public:
  // Blocks until the listener is open (its port) or the server has ended without one.
  [[nodiscard]] std::optional<std::uint16_t> WaitUntilListening();

  // Blocks until the server has ended or `limit` has passed; true when it has ended.
  [[nodiscard]] bool WaitUntilEnded(std::chrono::milliseconds limit);

  // Ends the accept loop by closing the listener; the server thread then shuts the runtime
  // down, closing every client without a close frame. Any thread; also before the server runs.
  void Stop();

  [[nodiscard]] const std::shared_ptr<StreamGauge>& gauge() const noexcept { return gauge_; }
  [[nodiscard]] const std::shared_ptr<ServerCounters>& counters() const noexcept { return counters_; }

  // Starts recording every record from now on to a capture file at `path`; before the server
  // runs, from its first record. The error is a text naming the file: it could not be made,
  // a file is there and `existing` says not to replace it, or a recording is under way (or being
  // started). The file is made without the control's lock held, so a slow path (an offline
  // share) holds up no status answer and no fan-out. A recording that fails later ends by itself
  // and says why through `report`, on its writer's thread. Any thread.
  [[nodiscard]] Expected<void, std::string> StartRecording(const std::filesystem::path& path, ExistingFile existing,
                                                          RecordingFailureReport report,
                                                          RecordingOptions options = {});
  // Ends the recording under way, if any, once what was queued for it is written. Any thread.
  void StopRecording();
  // The recording under way; empty when none is (also once one has failed).
  [[nodiscard]] std::optional<RecordingStatus> RecordingNow();

  // Server side.
  void NotifyListening(std::uint16_t port);
  void NotifyEnded();
  // While set, Stop calls `stop`; cleared with an empty function. Set after Stop was already
  // called, it is called at once. It is called with the control's mutex held, so once cleared it
  // is never called again: it must not wait for anything that takes that mutex.
  void SetStopHandler(std::function<void()> stop);
  // While set, a recording's queue is handed to `attach` to be fed by the fan-out; queues of
  // recordings started before go to it when it is set. Cleared with an empty function.
  void SetTapHandler(std::function<void(RecordSender)> attach);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::uint16_t> port_;
  bool ended_ = false;
  bool stop_requested_ = false;
  std::function<void()> stop_;
  std::function<void(RecordSender)> attach_tap_;
  std::vector<RecordSender> waiting_taps_;
  std::shared_ptr<vantrel::Recording> recording_;
  bool recording_starting_ = false;  // a StartRecording is making its file, outside the lock
  std::shared_ptr<StreamGauge> gauge_ = std::make_shared<StreamGauge>();
  std::shared_ptr<ServerCounters> counters_ = std::make_shared<ServerCounters>();
};

}  // namespace vantrel
