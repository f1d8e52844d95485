#include "shell/command_line.hpp"

#include <limits>
#include <vector>
#include <utility>

#include "common/path_text.hpp"
#include "common/whole_number.hpp"
#include "common/wide_text.hpp"

namespace vantrel {

namespace {
class CommandLineCategoryImpl final : public std::error_category {
 public:
  const char* name() const noexcept override { return "vantrel.command_line"; }
  std::string message(int value) const override {
    switch (static_cast<CommandLineErrc>(value)) {
      case CommandLineErrc::kUnknownOption:
        return "unknown option";
      case CommandLineErrc::kMissingValue:
        return "option needs a value";
      case CommandLineErrc::kMalformedOrigin:
        return "malformed origin";
      case CommandLineErrc::kBadClientLimit:
        return "bad client limit";
      case CommandLineErrc::kBadHistory:
        return "bad history length";
      case CommandLineErrc::kBadSeconds:
        return "bad running time";
      case CommandLineErrc::kEmptyRecordPath:
        return "empty recording path";
    }
    return "unknown command-line error";
  }
};

// The file an argument names, by its position.
using ArgumentPath = std::function<std::filesystem::path(std::size_t index)>;

Unexpected<CommandLineError> Refuse(CommandLineErrc rule, std::string_view argument, std::error_code cause = {}) {
  return Unexpected{CommandLineError{rule, std::string(argument), cause}};
}
}  // namespace

const std::error_category& CommandLineCategory() noexcept {
  static const CommandLineCategoryImpl category;
  return category;
}

std::error_code make_error_code(CommandLineErrc errc) noexcept {
  return {static_cast<int>(errc), CommandLineCategory()};
}

std::string CommandLineError::Describe() const {
  const std::string quoted = "\"" + argument + "\"";
  if (code == CommandLineErrc::kUnknownOption) return "unknown option " + quoted;
  if (code == CommandLineErrc::kMissingValue) return "option " + quoted + " needs a value";
  if (code == CommandLineErrc::kMalformedOrigin) {
    std::string text = "malformed origin " + quoted + " for " + std::string(kAllowOriginOption);
    if (cause) text += ": " + cause.message();
    return text;
  }
  if (code == CommandLineErrc::kBadClientLimit) {
    return "bad client limit " + quoted + " for " + std::string(kMaxClientsOption) + ": a whole number from 1 to " +
           std::to_string(std::numeric_limits<int>::max()) + " is needed";
  }
  if (code == CommandLineErrc::kBadHistory) {
    return "bad history length " + quoted + " for " + std::string(kHistoryOption) + ": a whole number of seconds from 0 to " +
           std::to_string(kLongestHistory.count()) + " is needed";
  }
  if (code == CommandLineErrc::kBadSeconds) {
    return "bad running time " + quoted + " for " + std::string(kSecondsOption) + ": a whole number of seconds from 1 up is needed";
  }
  if (code == CommandLineErrc::kEmptyRecordPath) return "empty file name for " + std::string(kRecordOption);
  return code.message() + " " + quoted;
}

namespace {
Expected<ProgramOptions, CommandLineError> ParseArguments(std::span<const std::string> arguments,
                                                          const ArgumentPath& path_of) {
  ServerSettings settings;
  bool open_viewer = false;
  std::filesystem::path record;
  bool overwrite = false;
  std::optional<std::chrono::seconds> seconds;
  bool raw_input = false;
  bool stall_probe = true;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == kOpenViewerOption) {
      open_viewer = true;
      continue;
    }
    if (argument == kRawInputOption) {
      raw_input = true;
      continue;
    }
    if (argument == kOverwriteOption) {
      overwrite = true;
      continue;
    }
    if (argument == kNoStallProbeOption) {
      stall_probe = false;
      continue;
    }
    // Only the exact option name is taken; no abbreviations and no "--option=value" form.
    if (argument != kAllowOriginOption && argument != kMaxClientsOption && argument != kHistoryOption &&
        argument != kRecordOption && argument != kSecondsOption) {
      return Refuse(CommandLineErrc::kUnknownOption, argument);
    }
    // The option came last: there is no value for it.
    if (i + 1 == arguments.size()) return Refuse(CommandLineErrc::kMissingValue, argument);
    if (argument == kMaxClientsOption) {
      const std::string& limit = arguments[++i];
      int value = 0;
      if (!ParseWholeNumber(limit, value) || value < 1) return Refuse(CommandLineErrc::kBadClientLimit, limit);
      settings.max_clients = value;
      continue;
    }
    if (argument == kHistoryOption) {
      const std::string& value = arguments[++i];
      std::uint32_t history = 0;
      if (!ParseWholeNumber(value, history) || std::chrono::seconds(history) > kLongestHistory) {
        return Refuse(CommandLineErrc::kBadHistory, value);
      }
      settings.history.age = std::chrono::seconds(history);
      continue;
    }
    if (argument == kSecondsOption) {
      const std::string& value = arguments[++i];
      std::uint32_t running = 0;
      if (!ParseWholeNumber(value, running) || running == 0) return Refuse(CommandLineErrc::kBadSeconds, value);
      seconds = std::chrono::seconds(running);
      continue;
    }
    if (argument == kRecordOption) {
      if (arguments[++i].empty()) return Refuse(CommandLineErrc::kEmptyRecordPath, arguments[i]);
      record = path_of(i);
      continue;
    }
    const std::string& origin = arguments[++i];
    // The origin policy decides what a well-formed origin is.
    if (const std::error_code refused = settings.origins.Allow(origin)) {
      return Refuse(CommandLineErrc::kMalformedOrigin, origin, refused);
    }
  }
  return ProgramOptions{std::move(settings), open_viewer, std::move(record), overwrite, seconds, raw_input, stall_probe};
}
}  // namespace

Expected<ProgramOptions, CommandLineError> ParseCommandLine(std::span<const std::string> arguments) {
  return ParseArguments(arguments, [arguments](std::size_t index) { return PathFromUtf8(arguments[index]); });
}

#if defined(_WIN32)
Expected<ProgramOptions, CommandLineError> ParseCommandLine(std::span<const std::wstring> arguments) {
  std::vector<std::string> texts;
  texts.reserve(arguments.size());
  for (const std::wstring& argument : arguments) texts.push_back(ToUtf8(WideView(argument.data(), argument.size())));
  return ParseArguments(texts, [arguments](std::size_t index) { return std::filesystem::path(arguments[index]); });
}
#endif

}  // namespace vantrel
