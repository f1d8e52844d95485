// vantrel-synth: the streaming server fed by a synthetic producer, for benchmarks.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/event_bridge.hpp"
#include "capture/event_path.hpp"
#include "capture/stand_still_probe.hpp"
#include "common/detached_thread.hpp"
#include "server/server_thread.hpp"
#include "capture/device_table.hpp"
#include "synth/raw_devices.hpp"
#include "synth/synth_options.hpp"
#include "synth/synthetic_producer.hpp"

namespace {

extern "C" void ExitOnSignal(int) { std::_Exit(0); }

}  // namespace

int main(int argc, char** argv) {
  using namespace vantrel;
  const std::vector<std::string_view> arguments(argv + 1, argv + argc);
  Expected<SynthOptions, std::string> options = ParseSynthOptions(arguments);
  if (!options) {
    std::fprintf(stderr, "vantrel-synth: %s; %s\n", options.error().c_str(), std::string(kSynthUsage).c_str());
    return 2;
  }
  if (options->help) {
    std::printf("%s\n\n%s", std::string(kSynthUsage).c_str(), std::string(kSynthHelp).c_str());
    return 0;
  }
  std::signal(SIGINT, ExitOnSignal);
  std::signal(SIGTERM, ExitOnSignal);

  // The program's own start-up steps: the event path and its start instant, the server thread.
  // The path lives until the process ends.
  static EventPath events;
  EventReceiver receiver = events.Open();

  auto control = std::make_shared<ServerControl>();
  ServerSettings settings;
  settings.listen_address = "127.0.0.1:" + std::to_string(options->port);
  settings.origins = std::move(options->origins);
  settings.control = control;
  // A console tool: a failure is one line on standard error, then the exit status 1 below.
  settings.report_failure = [](const ServerFailure& failure) {
    std::fprintf(stderr, "vantrel-synth: %s\n", ServerFailureLine(failure).c_str());
  };
  settings.report_accept_pause = [](const std::string& text) {
    std::fprintf(stderr, "vantrel-synth: %s\n", text.c_str());
  };
  settings.max_clients = options->max_clients;
  settings.session_wake_ups = options->session_wake_ups;
  settings.history.age = options->history;
  AddHandOffStatus(settings.status, events);
  RecordingOptions recording_options;
  if (options->stall_probe) {
    auto log = std::make_shared<StandStillLog>();
    if (!StartStandStillProbe(events, log)) {
      std::fprintf(stderr, "vantrel-synth: the stand-still probe's thread could not be started\n");
      return 1;
    }
    settings.status.stand_stills = [log] { return log->Last(); };
    recording_options.stand_stills = std::move(log);
  }
  // From the first record: the recording is on the registry before the server's first pass.
  if (!options->record.empty()) {
    const ExistingFile existing = options->overwrite ? ExistingFile::kReplace : ExistingFile::kRefuse;
    auto recording = control->StartRecording(
        options->record, existing,
        [](const std::string& text) { std::fprintf(stderr, "vantrel-synth: %s\n", text.c_str()); },
        std::move(recording_options));
    if (!recording) {
      std::fprintf(stderr, "vantrel-synth: %s\n", recording.error().c_str());
      return 1;
    }
  }
  // The made-up devices, as the program lists its real ones (an empty list without any).
  settings.live_routes.push_back({"/devices.json", [json = DevicesJson(MadeUpRawDevices(options->raw_devices))](
                                                       std::string_view) {
                                    return http::LiveAnswer{"application/json; charset=utf-8", json};
                                  }});
  const bool started = StartDetachedThread([receiver = std::move(receiver), settings = std::move(settings)]() mutable {
    ServerThreadBody(std::make_unique<EventBridge>(std::move(receiver)), std::move(settings));
    // The server has ended (its failure has been reported): nothing is left to serve.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(1);
  });
  if (!started) {
    std::fprintf(stderr, "vantrel-synth: the server thread could not be started\n");
    return 1;
  }

  const std::optional<std::uint16_t> port = control->WaitUntilListening();
  if (!port) return 1;
  std::printf("vantrel-synth: clients connect to ws://127.0.0.1:%u/\n", static_cast<unsigned>(*port));
  std::fflush(stdout);

  if (options->seconds) {
    const bool ending = StartDetachedThread([control, seconds = *options->seconds, report = options->report_lock_wait] {
      std::this_thread::sleep_for(seconds);
      control->StopRecording();
      if (report) {
        const auto nanos = control->gauge()->history_lock_longest_wait_nanos.load();
        std::printf("vantrel-synth: longest wait for the history's lock: %.1f us\n", static_cast<double>(nanos) / 1000.0);
      }
      std::fflush(stdout);
      std::_Exit(0);
    });
    if (!ending) {
      std::fprintf(stderr, "vantrel-synth: the timer thread could not be started\n");
      return 1;
    }
  }

  if (options->raw_devices > 0 && !StartDetachedThread([count = options->raw_devices, stalls = options->stalls] {
        RunRawDeviceProducer(events, count, stalls);
      })) {
    std::fprintf(stderr, "vantrel-synth: the raw device thread could not be started\n");
    return 1;
  }
  if (options->motion) RunMotionProducer(events, options->rate, options->frame_rate, options->stalls);
  RunSyntheticProducer(events, options->rate, options->frame_rate, *control->gauge(), options->stalls);
}
