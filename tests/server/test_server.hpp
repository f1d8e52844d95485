#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "capture/event_path.hpp"
#include "common/detached_thread.hpp"
#include "common/event_record.hpp"
#include "server/server_failure.hpp"
#include "server/server_thread.hpp"
#include "ws_test_client.hpp"

namespace vantrel::testing {

// The whole streaming server (ServerThreadBody) on a thread of its own, listening on an
// ephemeral loopback port, fed by an event path the test emits into. Destruction stops the
// server, which closes every client, and waits for the thread.
class TestServer {
 public:
  struct Options {
    std::string listen_address = "127.0.0.1:0";
    std::size_t client_queue_records = kClientQueueCapacity;
    int max_clients = kDefaultMaxClients;
    HistoryLimits history{};
    int replays_at_once = kDefaultReplaysAtOnce;
    std::chrono::milliseconds replay_stall_limit = kDefaultReplayStallLimit;
    // How the event bridge's thread is started.
    ThreadStarter start_bridge_thread = &StartDetachedThread;
    // How the runtime's worker threads are started.
    ThreadStarter start_worker = &StartDetachedThread;
    // How the event path reads the clock.
    ClockCall clock = &MonotonicNow;
    // The browser origins admitted besides the loopback ones.
    ws::OriginPolicy origins{};
  };

  TestServer() : TestServer(Options{}) {}
  explicit TestServer(Options options);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  // The port, once listening; empty when the server ended without a listener.
  [[nodiscard]] std::optional<std::uint16_t> port() const { return port_; }

  // A MouseRecord whose time field is `sequence`; a FrameRecord.
  void EmitMouse(std::uint32_t sequence);
  // The mouse payload EmitMouse(sequence) sends, after the tag and the delta.
  [[nodiscard]] static MousePayload MousePayloadFor(std::uint32_t sequence);
  void EmitFrame();
  // Emits a FrameRecord; whether the path took it (false once its receiving end is gone).
  [[nodiscard]] bool PathTakes();
  // The event path the Emit calls go into, for a test's own producers.
  [[nodiscard]] EventPath& path() { return events_; }

  [[nodiscard]] const StreamGauge& gauge() const { return *control_->gauge(); }
  [[nodiscard]] ServerControl& control() const { return *control_; }

  // The failures the server has reported, in order.
  [[nodiscard]] std::vector<ServerFailure> Failures() const;
  // The pauses in accepting it has reported, in order.
  [[nodiscard]] std::vector<std::string> AcceptPauses() const;

  // Stops the server and waits for its thread to end.
  void Stop();

 private:
  Options options_;
  EventPath events_;
  std::shared_ptr<ServerControl> control_ = std::make_shared<ServerControl>();
  std::optional<std::uint16_t> port_;
  mutable std::mutex failures_mutex_;
  std::vector<ServerFailure> failures_;
  std::vector<std::string> accept_pauses_;
  std::thread thread_;
};

// Looks at `condition` until it holds or `limit` has passed; true when it held.
template <typename Condition>
bool WaitFor(Condition condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The whole answer (head and body) to a GET for `target`, read until the server closes the
// connection; empty when none came within the time limit.
[[nodiscard]] std::string HttpGet(std::uint16_t port, std::string_view target);

// The time field of a MouseRecord message; empty for anything else.
[[nodiscard]] std::optional<std::uint32_t> MouseSequence(const TestWsClient::Frame& frame);

// Reads the client's MouseRecords until `last`, skipping those before `first`; the numbers
// received in order, and the frames that were not MouseRecords.
struct ReceivedRun {
  std::vector<std::uint32_t> sequences;
  std::vector<TestWsClient::Frame> others;
  std::vector<std::vector<std::uint8_t>> payloads;
  bool complete = false;
};
// When `progress` is given, each number is stored there as it is read.
[[nodiscard]] ReceivedRun ReadRun(TestWsClient& client, std::uint32_t first, std::uint32_t last,
                                  std::atomic<std::uint32_t>* progress = nullptr);

}  // namespace vantrel::testing
