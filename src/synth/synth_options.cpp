#include "synth/synth_options.hpp"

#include "common/path_text.hpp"
#include "common/whole_number.hpp"
#include "synth/raw_devices.hpp"

namespace vantrel {

namespace {

bool ParseWakeUpPolicy(std::string_view value, SessionWakeUpPolicy& policy) {
  if (value == "own") {
    policy = SessionWakeUpPolicy::kOwnExecutor;
  } else if (value == "few") {
    policy = SessionWakeUpPolicy::kStrandWhileFew;
  } else if (value == "load") {
    policy = SessionWakeUpPolicy::kByLoad;
  } else {
    return false;
  }
  return true;
}

}  // namespace

Expected<SynthOptions, std::string> ParseSynthOptions(std::span<const std::string_view> arguments) {
  SynthOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view name = arguments[i];
    if (name == "--help" || name == "-h") {
      options.help = true;
      continue;
    }
    if (name == "--motion") {
      options.motion = true;
      continue;
    }
    if (name == "--report-lock-wait") {
      options.report_lock_wait = true;
      continue;
    }
    if (name == "--overwrite") {
      options.overwrite = true;
      continue;
    }
    if (name == "--no-stall-probe") {
      options.stall_probe = false;
      continue;
    }
    if (name != "--port" && name != "--rate" && name != "--frame-rate" && name != "--max-clients" &&
        name != "--allow-origin" && name != "--history" && name != "--record" && name != "--seconds" &&
        name != "--session-wakeups" && name != "--raw-devices" && name != "--holds" && name != "--gaps") {
      return Unexpected{"unknown option '" + std::string(name) + "'"};
    }
    if (i + 1 == arguments.size()) return Unexpected{"option " + std::string(name) + " needs a value"};
    const std::string_view value = arguments[++i];
    bool valid = true;
    if (name == "--port") {
      valid = ParseWholeNumber(value, options.port);
    } else if (name == "--rate") {
      valid = ParseWholeNumber(value, options.rate);
    } else if (name == "--frame-rate") {
      valid = ParseWholeNumber(value, options.frame_rate);
    } else if (name == "--history") {
      std::uint32_t seconds = 0;
      valid = ParseWholeNumber(value, seconds) && std::chrono::seconds(seconds) <= kLongestHistory;
      options.history = std::chrono::seconds(seconds);
    } else if (name == "--record") {
      valid = !value.empty();
      options.record = PathFromUtf8(value);
    } else if (name == "--seconds") {
      std::uint32_t seconds = 0;
      valid = ParseWholeNumber(value, seconds) && seconds > 0;
      options.seconds = std::chrono::seconds(seconds);
    } else if (name == "--raw-devices") {
      valid = ParseWholeNumber(value, options.raw_devices) && options.raw_devices >= 1 &&
              options.raw_devices <= kMaxRawDevices;
    } else if (name == "--holds" || name == "--gaps") {
      auto schedule = StallSchedule::Parse(value);
      valid = schedule.has_value();
      if (valid) (name == "--holds" ? options.stalls.holds : options.stalls.gaps) = std::move(*schedule);
    } else if (name == "--max-clients") {
      valid = ParseWholeNumber(value, options.max_clients) && options.max_clients > 0;
    } else if (name == "--session-wakeups") {
      valid = ParseWakeUpPolicy(value, options.session_wake_ups);
    } else {
      valid = !options.origins.Allow(value);
    }
    if (!valid) return Unexpected{"invalid value '" + std::string(value) + "' for " + std::string(name)};
  }
  if (options.motion && options.rate == 0 && !options.help) return Unexpected{std::string("--motion needs a --rate above 0")};
  const bool stalls = !options.stalls.holds.empty() || !options.stalls.gaps.empty();
  if (stalls && options.rate == 0 && options.raw_devices == 0 && !options.help) {
    return Unexpected{std::string("--holds and --gaps need a --rate above 0 or --raw-devices")};
  }
  return options;
}

}  // namespace vantrel
