#include "synth/synth_options.hpp"

#include "common/whole_number.hpp"
#include "synth/raw_devices.hpp"

namespace vantrel {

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
    if (name != "--port" && name != "--rate" && name != "--frame-rate" && name != "--max-clients" && name != "--raw-devices" &&
        name != "--allow-origin") {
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
    } else if (name == "--raw-devices") {
      valid = ParseWholeNumber(value, options.raw_devices) && options.raw_devices >= 1 &&
              options.raw_devices <= kMaxRawDevices;
    } else if (name == "--max-clients") {
      valid = ParseWholeNumber(value, options.max_clients) && options.max_clients > 0;
    } else {
      valid = !options.origins.Allow(value);
    }
    if (!valid) return Unexpected{"invalid value '" + std::string(value) + "' for " + std::string(name)};
  }
  if (options.motion && options.rate == 0 && !options.help) return Unexpected{std::string("--motion needs a --rate above 0")};
  return options;
}

}  // namespace vantrel
