#include "server/websocket/utf8_validator.hpp"

#include <gtest/gtest.h>

#include <string>

#include "server/websocket/feed_plans.hpp"

namespace vantrel::ws {
namespace {

using testing::AsSpan;

// Whether the bytes are complete, valid UTF-8, fed in two pieces cut at every position.
void ExpectValidity(const std::string& bytes, bool valid) {
  EXPECT_EQ(IsValidUtf8(AsSpan(bytes)), valid);
  for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
    Utf8Validator validator;
    const bool fed = validator.Feed(AsSpan(bytes).first(cut)) && validator.Feed(AsSpan(bytes).subspan(cut));
    EXPECT_EQ(fed && validator.IsComplete(), valid) << "cut at " << cut;
  }
}

TEST(Utf8ValidatorTest, AcceptsEveryEncodingBoundary) {
  const char* valid[] = {
      "",
      "plain ASCII that runs past one eight-byte word \x7f",
      "\xC2\x80 \xDF\xBF",                  // U+0080, U+07FF
      "\xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF",  // U+0800, U+D7FF, U+E000, U+FFFF
      "\xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",  // U+10000, U+10FFFF
      "h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC \xF0\x9F\x98\x80 and more ASCII after it",
  };
  for (const char* text : valid) {
    SCOPED_TRACE(text);
    ExpectValidity(text, true);
  }
}

TEST(Utf8ValidatorTest, RefusesMalformedSequences) {
  const char* invalid[] = {
      "\x80",                  // continuation without a lead
      "\xC0\xAF",              // overlong two-byte form
      "\xC1\xBF",
      "\xE0\x9F\xBF",          // overlong three-byte form
      "\xF0\x8F\xBF\xBF",      // overlong four-byte form
      "\xED\xA0\x80",          // surrogate U+D800
      "\xED\xBF\xBF",          // surrogate U+DFFF
      "\xF4\x90\x80\x80",      // above U+10FFFF
      "\xF5\x80\x80\x80",
      "\xFF",
      "\xE2\x82",              // truncated at the end
      "\xC3 ",                 // lead followed by ASCII
      "\xF0\x9F\x98",
  };
  for (const char* text : invalid) {
    SCOPED_TRACE(::testing::PrintToString(std::string(text)));
    ExpectValidity(text, false);
  }
}

TEST(Utf8ValidatorTest, FindsABadByteAtAnyPlaceInAnAsciiRun) {
  for (std::size_t at = 0; at < 24; ++at) {
    std::string text(24, 'a');
    text[at] = '\xFE';
    SCOPED_TRACE(at);
    ExpectValidity(text, false);
  }
}

}  // namespace
}  // namespace vantrel::ws
