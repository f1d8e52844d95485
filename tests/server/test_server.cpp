#include "test_server.hpp"

#include <chrono>
#include <span>

#include "capture/event_record.hpp"

namespace vantrel::testing {

using namespace std::chrono_literals;

TestServer::TestServer(Options options) : options_(std::move(options)) {
  auto [sender, receiver] = MakeEventChannel();
  if (options_.global_sink) {
    EventSink.Store(std::move(sender));
    StartInstant.Store(MonotonicClock::now());
  } else {
    sink_.Store(std::move(sender));
    start_.Store(MonotonicClock::now());
  }
  ServerSettings settings;
  settings.listen_address = options_.listen_address;
  settings.control = control_;
  settings.client_queue_records = options_.client_queue_records;
  thread_ = std::thread([events = std::move(receiver), settings = std::move(settings)]() mutable {
    ServerThreadBody(std::move(events), std::move(settings));
  });
  port_ = control_->WaitUntilListening();
}

TestServer::~TestServer() {
  Stop();
  // The event bridge ends once the channel's sending end is gone: not left waiting on the
  // process-wide sink until static destruction wakes it.
  if (options_.global_sink) (void)EventSink.Take();
}

void TestServer::Stop() {
  if (!thread_.joinable()) return;
  control_->Stop();
  thread_.join();
}

void TestServer::EmitMouse(std::uint32_t sequence) {
  MouseRecordFields fields;
  fields.dx = 1.0f;
  fields.message = 0x0200;
  fields.time_millis = sequence;
  fields.extra_info = 0xA1B2C3D4E5F60718;
  const MousePayload payload = BuildMousePayload(fields);
  if (options_.global_sink) {
    EmitRecord(kMouseRecordTag, LastMouseNanos, payload);
  } else {
    EmitRecordTo(sink_, start_, kMouseRecordTag, last_mouse_, payload);
  }
}

void TestServer::EmitFrame() {
  if (options_.global_sink) {
    EmitRecord(kFrameRecordTag, LastFrameNanos, std::span<const std::uint8_t>{});
  } else {
    EmitRecordTo(sink_, start_, kFrameRecordTag, last_frame_, std::span<const std::uint8_t>{});
  }
}

bool TestServer::ChannelTakes() {
  EventSinkSlot& sink = options_.global_sink ? EventSink : sink_;
  std::lock_guard lock(sink.mutex);
  return !sink.value->Send(BuildFrameRecord(0)).has_value();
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

std::uint32_t WarmUp(TestServer& server, const std::vector<TestWsClient*>& clients) {
  std::uint32_t next = 0;
  std::vector<bool> reached(clients.size(), false);
  for (int round = 0; round < 400; ++round) {
    server.EmitMouse(next++);
    bool all = true;
    for (std::size_t i = 0; i < clients.size(); ++i) {
      if (!reached[i]) reached[i] = clients[i]->ReadFrame(50ms).kind == TestWsClient::ReadResult::Kind::kFrame;
      all = all && reached[i];
    }
    if (all) return next;
  }
  return next;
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

DialogCollector::DialogCollector() {
  SetDialogObserverForTesting([this](const ShownDialog& dialog) {
    std::lock_guard lock(mutex_);
    dialogs_.push_back(dialog);
  });
}

DialogCollector::~DialogCollector() { SetDialogObserverForTesting({}); }

std::vector<ShownDialog> DialogCollector::dialogs() {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

}  // namespace vantrel::testing
