#include "shell/command_line.hpp"

#include <gtest/gtest.h>

#include "common/path_text.hpp"

#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(CommandLineTest, RefusesWhatItDoesNotKnowAndNamesTheArgument) {
  struct Case {
    std::vector<std::string> arguments;
    CommandLineErrc rule;
    std::string argument;
    std::string description_start;
  };
  const Case cases[] = {
      {{"--verbose"}, CommandLineErrc::kUnknownOption, "--verbose", "unknown option \"--verbose\""},
      {{"https://example.com"}, CommandLineErrc::kUnknownOption, "https://example.com", "unknown option"},
      {{"--allow-origin=https://example.com"}, CommandLineErrc::kUnknownOption, "--allow-origin=https://example.com",
       "unknown option"},
      {{"--Allow-Origin", "https://example.com"}, CommandLineErrc::kUnknownOption, "--Allow-Origin", "unknown option"},
      {{"--allow-origin"}, CommandLineErrc::kMissingValue, "--allow-origin",
       "option \"--allow-origin\" needs a value"},
      {{"--allow-origin", "https://example.com", "--allow-origin"}, CommandLineErrc::kMissingValue, "--allow-origin",
       "option"},
      {{"--allow-origin", "example.com"}, CommandLineErrc::kMalformedOrigin, "example.com",
       "malformed origin \"example.com\" for --allow-origin"},
      {{"--allow-origin", "https://example.com/path"}, CommandLineErrc::kMalformedOrigin, "https://example.com/path",
       "malformed origin"},
      {{"--allow-origin", ""}, CommandLineErrc::kMalformedOrigin, "", "malformed origin \"\""},
      {{"--max-clients"}, CommandLineErrc::kMissingValue, "--max-clients", "option \"--max-clients\" needs a value"},
      {{"--max-clients", "0"}, CommandLineErrc::kBadClientLimit, "0",
       "bad client limit \"0\" for --max-clients: a whole number from 1 to 2147483647 is needed"},
      {{"--max-clients", "-5"}, CommandLineErrc::kBadClientLimit, "-5", "bad client limit"},
      {{"--max-clients", "1e3"}, CommandLineErrc::kBadClientLimit, "1e3", "bad client limit"},
      {{"--max-clients", "2147483648"}, CommandLineErrc::kBadClientLimit, "2147483648", "bad client limit"},
      {{"--history", "601"}, CommandLineErrc::kBadHistory, "601",
       "bad history length \"601\" for --history: a whole number of seconds from 0 to 600 is needed"},
      {{"--history", "-1"}, CommandLineErrc::kBadHistory, "-1", "bad history length"},
      {{"--seconds", "0"}, CommandLineErrc::kBadSeconds, "0",
       "bad running time \"0\" for --seconds: a whole number of seconds from 1 up is needed"},
      {{"--seconds", "1.5"}, CommandLineErrc::kBadSeconds, "1.5", "bad running time"},
      {{"--record", ""}, CommandLineErrc::kEmptyRecordPath, "", "empty file name for --record"},
      {{"--record"}, CommandLineErrc::kMissingValue, "--record", "option \"--record\" needs a value"},
      // The first fault is the one reported.
      {{"--allow-origin", "nope", "--verbose"}, CommandLineErrc::kMalformedOrigin, "nope", "malformed origin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    const auto parsed = ParseCommandLine(c.arguments);
    ASSERT_FALSE(parsed);
    EXPECT_EQ(parsed.error().code, c.rule);
    EXPECT_EQ(parsed.error().argument, c.argument);
    EXPECT_EQ(parsed.error().Describe().rfind(c.description_start, 0), 0u) << parsed.error().Describe();
  }
}

TEST(CommandLineTest, NoArgumentsGiveTheFixedDefaults) {
  const auto parsed = ParseCommandLine(std::vector<std::string>{});
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->server.listen_address, "127.0.0.1:12345");
  EXPECT_FALSE(parsed->server.origins.Admits("https://example.com"));
  EXPECT_TRUE(parsed->server.origins.Admits(std::nullopt));
  EXPECT_FALSE(parsed->open_viewer);
  EXPECT_FALSE(parsed->raw_input);
  EXPECT_TRUE(parsed->stall_probe);
  EXPECT_EQ(parsed->server.max_clients, 1000);
  EXPECT_EQ(parsed->server.history.age, std::chrono::seconds(60));
  EXPECT_TRUE(parsed->record.empty());
  EXPECT_FALSE(parsed->overwrite);
  EXPECT_FALSE(parsed->seconds.has_value());
}

TEST(CommandLineTest, FlagsAreTakenAnywhereAmongTheOptions) {
  struct Case {
    std::vector<std::string> arguments;
    bool open_viewer;
    bool raw_input;
    bool stall_probe = true;
  };
  const std::vector<Case> cases = {
      {{"--open-viewer"}, true, false},
      {{"--allow-origin", "https://example.com", "--open-viewer"}, true, false},
      {{"--open-viewer", "--allow-origin", "https://example.com", "--open-viewer"}, true, false},
      {{"--raw-input"}, false, true},
      {{"--raw-input", "--max-clients", "3", "--open-viewer", "--raw-input"}, true, true},
      {{"--no-stall-probe", "--raw-input"}, false, true, false},
  };
  for (const Case& c : cases) {
    const auto parsed = ParseCommandLine(c.arguments);
    ASSERT_TRUE(parsed) << parsed.error().Describe();
    EXPECT_EQ(parsed->open_viewer, c.open_viewer);
    EXPECT_EQ(parsed->raw_input, c.raw_input);
    EXPECT_EQ(parsed->stall_probe, c.stall_probe);
  }
  // Taken as the origin it follows, which is then refused, not as the flag.
  const auto swallowed = ParseCommandLine(std::vector<std::string>{"--allow-origin", "--open-viewer"});
  ASSERT_FALSE(swallowed);
  EXPECT_EQ(swallowed.error().code, CommandLineErrc::kMalformedOrigin);
  const auto misspelt = ParseCommandLine(std::vector<std::string>{"--open-viewer=yes"});
  ASSERT_FALSE(misspelt);
  EXPECT_EQ(misspelt.error().code, CommandLineErrc::kUnknownOption);
}

TEST(CommandLineTest, EveryOptionReachesTheSettings) {
  const std::vector<std::string> arguments = {"--allow-origin", "https://example.com", "--max-clients", "2",
                                              "--allow-origin", "http://tools.test:8080", "--history", "0",
                                              "--record", "C:\\Users\\Zoë\\run.vcap", "--seconds", "5", "--overwrite"};
  const auto parsed = ParseCommandLine(arguments);
  ASSERT_TRUE(parsed) << parsed.error().Describe();
  EXPECT_EQ(parsed->server.listen_address, "127.0.0.1:12345");
  EXPECT_TRUE(parsed->server.origins.Admits("https://example.com"));
  EXPECT_TRUE(parsed->server.origins.Admits("http://tools.test:8080"));
  EXPECT_FALSE(parsed->server.origins.Admits("https://other.test"));
  EXPECT_EQ(parsed->server.max_clients, 2);
  EXPECT_EQ(parsed->server.history.age, std::chrono::seconds(0));
  EXPECT_EQ(parsed->record, PathFromUtf8("C:\\Users\\Zoë\\run.vcap"));
  EXPECT_TRUE(parsed->overwrite);
  EXPECT_EQ(parsed->seconds, std::chrono::seconds(5));
}

#if defined(_WIN32)
TEST(CommandLineTest, AFileNameFromWindowsIsKeptExactlyAsGiven) {
  // An unpaired surrogate names a file of its own; through UTF-8 it would become U+FFFD.
  const std::vector<std::wstring> arguments = {L"--record", L"C:\\runs\\r\xD800.vcap", L"--max-clients", L"3"};
  const auto parsed = ParseCommandLine(arguments);
  ASSERT_TRUE(parsed) << parsed.error().Describe();
  EXPECT_EQ(parsed->record.native(), L"C:\\runs\\r\xD800.vcap");
  EXPECT_FALSE(parsed->overwrite);
  EXPECT_EQ(parsed->server.max_clients, 3);
}
#endif

}  // namespace
}  // namespace vantrel
