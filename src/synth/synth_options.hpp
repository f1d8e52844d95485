#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "common/expected.hpp"
#include "server/websocket/origin_policy.hpp"

namespace vantrel {

// vantrel-synth's command line.
struct SynthOptions {
  std::uint16_t port = 12345;      // 0: any free port
  std::uint64_t rate = 0;          // MouseRecords per second; 0: as fast as the server takes them
  std::uint64_t frame_rate = 0;    // FrameRecords per second; 0: none
  ws::OriginPolicy origins;
};

inline constexpr std::string_view kSynthUsage =
    "usage: vantrel-synth [--port P] [--rate R] [--frame-rate F] [--allow-origin ORIGIN]...";

// `arguments` excludes the program name. The error is one line saying what is wrong.
[[nodiscard]] Expected<SynthOptions, std::string> ParseSynthOptions(std::span<const std::string_view> arguments);

}  // namespace vantrel
