#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>

#include "common/expected.hpp"
#include "server/server_settings.hpp"

namespace vantrel {

// `--allow-origin ORIGIN`, any number of times, admits a browser origin to the stream.
inline constexpr std::string_view kAllowOriginOption = "--allow-origin";
// `--open-viewer` opens the served page in the default browser once the server listens.
inline constexpr std::string_view kOpenViewerOption = "--open-viewer";
// `--raw-input` reads every mouse through Raw Input too, from the start.
inline constexpr std::string_view kRawInputOption = "--raw-input";
// `--no-stall-probe` leaves out the thread that notes when the computer stood still.
inline constexpr std::string_view kNoStallProbeOption = "--no-stall-probe";
// `--max-clients N` bounds the stream clients served at once.
inline constexpr std::string_view kMaxClientsOption = "--max-clients";
// `--history SECONDS` holds the last SECONDS of records for clients that ask (0 to 600).
inline constexpr std::string_view kHistoryOption = "--history";
// `--record FILE` records every record to a capture file from the start.
inline constexpr std::string_view kRecordOption = "--record";
// `--overwrite` lets --record replace a file that is there; without it such a file is refused.
inline constexpr std::string_view kOverwriteOption = "--overwrite";
// `--seconds N` ends the program after N seconds, a recording complete, with exit status 0.
inline constexpr std::string_view kSecondsOption = "--seconds";

// Why a command line was refused; one enumerator per rule.
enum class CommandLineErrc {
  kUnknownOption = 1,  // an argument that is not an option the program knows
  kMissingValue,       // an option that needs a value came last
  kMalformedOrigin,    // the origin policy refused the value of --allow-origin
  kBadClientLimit,     // the value of --max-clients is not a whole number from 1 to INT_MAX
  kBadHistory,         // the value of --history is not a whole number from 0 to 600
  kBadSeconds,         // the value of --seconds is not a whole number from 1 up
  kEmptyRecordPath,    // the value of --record is empty
};

[[nodiscard]] const std::error_category& CommandLineCategory() noexcept;
[[nodiscard]] std::error_code make_error_code(CommandLineErrc errc) noexcept;

struct CommandLineError {
  std::error_code code;
  std::string argument;  // the argument at fault, as given
  std::error_code cause;  // for a malformed origin, the origin policy's reason

  // One line naming the rule and the argument, for the dialog and the standard-error line.
  [[nodiscard]] std::string Describe() const;
};

// What the command line asks for: the server's settings and what the program does beside them.
struct ProgramOptions {
  ServerSettings server;
  bool open_viewer = false;
  std::filesystem::path record;  // exactly as given; empty: no recording from the start
  bool overwrite = false;        // --record may replace a file that is there
  std::optional<std::chrono::seconds> seconds;
  bool raw_input = false;
  bool stall_probe = true;
};

// Reads the program's arguments (UTF-8, the program's own name left out). No argument gives the
// defaults.
[[nodiscard]] Expected<ProgramOptions, CommandLineError> ParseCommandLine(std::span<const std::string> arguments);

#if defined(_WIN32)
// The same for the arguments as Windows gives them (UTF-16): a file name is kept exactly as
// given, unpaired surrogates and all; every other value is read in its UTF-8 form.
[[nodiscard]] Expected<ProgramOptions, CommandLineError> ParseCommandLine(std::span<const std::wstring> arguments);
#endif

// How to call the program, for the failure dialog.
inline constexpr std::string_view kCommandLineUsage =
    "Usage: vantrel [--open-viewer] [--raw-input] [--no-stall-probe] [--allow-origin ORIGIN]... [--max-clients N] "
    "[--history SECONDS] [--record FILE [--overwrite]] [--seconds N]";

}  // namespace vantrel

template <>
struct std::is_error_code_enum<vantrel::CommandLineErrc> : std::true_type {};
