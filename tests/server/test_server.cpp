#include "test_server.hpp"

#include <chrono>
#include <span>
#include <thread>

#include "bridge/event_bridge.hpp"
#include "common/event_record.hpp"

namespace vantrel::testing {

using namespace std::chrono_literals;

TestServer::TestServer(Options options) : options_(std::move(options)), events_(options_.clock) {
  EventReceiver receiver = events_.Open();
  ServerSettings settings;
  settings.listen_address = options_.listen_address;
  settings.control = control_;
  settings.client_queue_records = options_.client_queue_records;
  settings.max_clients = options_.max_clients;
  settings.history = options_.history;
  settings.replays_at_once = options_.replays_at_once;
  settings.replay_stall_limit = options_.replay_stall_limit;
  settings.origins = options_.origins;
  settings.report_failure = [this](const ServerFailure& failure) {
    std::lock_guard lock(failures_mutex_);
    failures_.push_back(failure);
  };
  settings.report_accept_pause = [this](const std::string& text) {
    std::lock_guard lock(failures_mutex_);
    accept_pauses_.push_back(text);
  };
  settings.start_worker = options_.start_worker;
  auto feed = std::make_unique<EventBridge>(std::move(receiver), options_.start_bridge_thread);
  thread_ = std::thread([feed = std::move(feed), settings = std::move(settings)]() mutable {
    ServerThreadBody(std::move(feed), std::move(settings));
  });
  port_ = control_->WaitUntilListening();
}

// The event path goes after the server thread has been joined; with its sending end the event
// bridge ends too.
TestServer::~TestServer() { Stop(); }

std::vector<ServerFailure> TestServer::Failures() const {
  std::lock_guard lock(failures_mutex_);
  return failures_;
}

std::vector<std::string> TestServer::AcceptPauses() const {
  std::lock_guard lock(failures_mutex_);
  return accept_pauses_;
}

void TestServer::Stop() {
  if (!thread_.joinable()) return;
  control_->Stop();
  thread_.join();
}

MousePayload TestServer::MousePayloadFor(std::uint32_t sequence) {
  MouseRecordFields fields;
  fields.dx = 1.0f;
  fields.message = 0x0200;
  fields.time_millis = sequence;
  fields.extra_info = 0xA1B2C3D4E5F60718;
  return BuildMousePayload(fields);
}

void TestServer::EmitMouse(std::uint32_t sequence) {
  const MousePayload payload = MousePayloadFor(sequence);
  // A test's stream loses nothing: unlike the hook, this producer may wait for room.
  while (events_.mouse.Emit(payload) == EmitOutcome::kDropped) std::this_thread::yield();
}

void TestServer::EmitFrame() {
  while (events_.frames.Emit({}) == EmitOutcome::kDropped) std::this_thread::yield();
}

bool TestServer::PathTakes() { return events_.frames.Emit({}) == EmitOutcome::kSent; }

std::string HttpGet(std::uint16_t port, std::string_view target) {
  std::unique_ptr<TestWsClient> client = TestWsClient::ConnectTcp(port);
  if (!client) return {};
  const std::string request = "GET " + std::string(target) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  if (!client->SendRaw(std::vector<std::uint8_t>(request.begin(), request.end()))) return {};
  // The server answers and closes; a blocking read to the end is bounded by that.
  std::string answer;
  std::error_code error;
  for (;;) {
    char buffer[4096];
    const std::size_t got = client->socket().read_some(asio::buffer(buffer), error);
    answer.append(buffer, got);
    if (error) break;
  }
  return answer;
}

std::optional<std::uint32_t> MouseSequence(const TestWsClient::Frame& frame) {
  if (frame.opcode != TestWsClient::kBinary || frame.payload.size() != kMouseRecordSize ||
      frame.payload[0] != kMouseRecordTag) {
    return std::nullopt;
  }
  std::uint32_t sequence = 0;
  for (std::size_t i = 0; i < 4; ++i) {
    sequence = (sequence << 8) | frame.payload[mouse_record_offset::kTimeMillis + i];
  }
  return sequence;
}

ReceivedRun ReadRun(TestWsClient& client, std::uint32_t first, std::uint32_t last,
                    std::atomic<std::uint32_t>* progress) {
  ReceivedRun run;
  for (;;) {
    TestWsClient::ReadResult result = client.ReadFrame();
    if (result.kind != TestWsClient::ReadResult::Kind::kFrame) return run;
    const std::optional<std::uint32_t> sequence = MouseSequence(result.frame);
    if (!sequence) {
      run.others.push_back(std::move(result.frame));
      continue;
    }
    if (*sequence < first) continue;
    run.sequences.push_back(*sequence);
    if (progress != nullptr) progress->store(*sequence);
    run.payloads.push_back(std::move(result.frame.payload));
    if (*sequence == last) {
      run.complete = true;
      return run;
    }
  }
}

}  // namespace vantrel::testing
