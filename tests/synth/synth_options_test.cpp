#include "synth/synth_options.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vantrel {
namespace {

TEST(SynthOptionsTest, DefaultsAndEveryOption) {
  const std::vector<std::string_view> none;
  const auto defaults = ParseSynthOptions(none);
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(defaults->port, 12345);
  EXPECT_EQ(defaults->rate, 0u);
  EXPECT_EQ(defaults->frame_rate, 0u);
  EXPECT_EQ(defaults->max_clients, 1000);
  EXPECT_EQ(defaults->session_wake_ups, SessionWakeUpPolicy::kByLoad);
  EXPECT_EQ(defaults->history, std::chrono::seconds(60));
  EXPECT_TRUE(defaults->record.empty());
  EXPECT_FALSE(defaults->overwrite);
  EXPECT_FALSE(defaults->seconds.has_value());
  EXPECT_EQ(defaults->raw_devices, 0);
  EXPECT_FALSE(defaults->report_lock_wait);
  EXPECT_TRUE(defaults->stalls.holds.empty());
  EXPECT_TRUE(defaults->stalls.gaps.empty());
  EXPECT_TRUE(defaults->stall_probe);

  const std::vector<std::string_view> all{"--port", "0", "--rate", "5000", "--frame-rate", "60", "--max-clients", "2",
                                          "--allow-origin", "https://example.com", "--allow-origin", "null",
                                          "--history", "600", "--record", "r.vcap", "--overwrite", "--seconds", "5",
                                          "--session-wakeups", "few", "--raw-devices", "4", "--report-lock-wait",
                                          "--holds", "2s:20ms", "--gaps", "every=3s,for=50ms", "--no-stall-probe"};
  const auto options = ParseSynthOptions(all);
  ASSERT_TRUE(options.has_value());
  EXPECT_EQ(options->port, 0);
  EXPECT_EQ(options->rate, 5000u);
  EXPECT_EQ(options->frame_rate, 60u);
  EXPECT_EQ(options->max_clients, 2);
  EXPECT_EQ(options->session_wake_ups, SessionWakeUpPolicy::kStrandWhileFew);
  EXPECT_EQ(options->history, std::chrono::seconds(600));
  EXPECT_EQ(options->record, "r.vcap");
  EXPECT_TRUE(options->overwrite);
  EXPECT_EQ(options->seconds, std::chrono::seconds(5));
  EXPECT_EQ(options->raw_devices, 4);
  EXPECT_TRUE(options->report_lock_wait);
  EXPECT_TRUE(options->stalls.holds.At(2'010'000'000).has_value());
  EXPECT_TRUE(options->stalls.gaps.At(6'010'000'000).has_value());
  EXPECT_FALSE(options->stall_probe);
  EXPECT_TRUE(options->origins.Admits("https://example.com"));
  EXPECT_TRUE(options->origins.Admits("null"));
  EXPECT_FALSE(options->origins.Admits("https://example.org"));
  EXPECT_FALSE(options->motion);
  EXPECT_FALSE(options->help);
}

TEST(SynthOptionsTest, MotionAndHelpAreFlags) {
  const std::vector<std::string_view> motion{"--motion", "--rate", "8000", "--frame-rate", "144"};
  const auto with_motion = ParseSynthOptions(motion);
  ASSERT_TRUE(with_motion.has_value());
  EXPECT_TRUE(with_motion->motion);
  EXPECT_EQ(with_motion->rate, 8000u);
  EXPECT_EQ(with_motion->frame_rate, 144u);

  for (const std::string_view flag : {"--help", "-h"}) {
    const std::vector<std::string_view> help{"--port", "0", flag};
    const auto options = ParseSynthOptions(help);
    ASSERT_TRUE(options.has_value()) << flag;
    EXPECT_TRUE(options->help);
  }
}

TEST(SynthOptionsTest, RefusesWhatItCannotUse) {
  const std::vector<std::vector<std::string_view>> kBad{
      {"--bogus"},           {"--port"},         {"--port", "65536"},        {"--port", "-1"},
      {"--rate", "fast"},    {"--rate", "1.5"},  {"--frame-rate", ""},       {"--allow-origin", "example.com"},
      {"--allow-origin", "https://example.com/path"}, {"12345"}, {"--motion"}, {"--motion", "--rate", "0"},
      {"--help", "--bogus"}, {"--max-clients", "0"}, {"--max-clients", "-2"}, {"--max-clients", "2147483648"},
      {"--session-wakeups", "strand"}, {"--history", "601"}, {"--history", "-1"}, {"--record", ""}, {"--record"},
      {"--seconds", "0"},
      {"--raw-devices", "0"}, {"--raw-devices", "5"},
      {"--holds", "2s:20ms"},  // nothing on a schedule to hold
      {"--gaps", "1s:5ms", "--rate", "0"}, {"--holds", "2s", "--rate", "1000"}, {"--gaps"},
  };
  for (const auto& arguments : kBad) {
    SCOPED_TRACE(arguments.front());
    const auto options = ParseSynthOptions(arguments);
    ASSERT_FALSE(options.has_value());
    EXPECT_EQ(options.error().find('\n'), std::string::npos);
  }
}

}  // namespace
}  // namespace vantrel
