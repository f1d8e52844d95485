#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "server/server_counters.hpp"
#include "server/stream_gauge.hpp"

namespace vantrel {

// What a host of the streaming server sees of it: where it listens, how far behind its clients
// are, and a way to end it. vantrel-synth and the tests use all of it; the program only ends
// the server at its own end.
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

  // Server side.
  void NotifyListening(std::uint16_t port);
  void NotifyEnded();
  // While set, Stop calls `stop`; cleared with an empty function. Set after Stop was already
  // called, it is called at once.
  void SetStopHandler(std::function<void()> stop);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<std::uint16_t> port_;
  bool ended_ = false;
  bool stop_requested_ = false;
  std::function<void()> stop_;
  std::shared_ptr<StreamGauge> gauge_ = std::make_shared<StreamGauge>();
  std::shared_ptr<ServerCounters> counters_ = std::make_shared<ServerCounters>();
};

}  // namespace vantrel
