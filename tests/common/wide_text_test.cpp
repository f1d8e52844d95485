#include "common/wide_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <optional>
#include <vector>

#include "common/text_literals.hpp"

namespace vantrel {
namespace {

struct ToWideCase {
  const char* name;
  std::string utf8;
  std::u16string units;  // without the terminating NUL
};

TEST(WideTextTest, ToWideNulConvertsAndEndsInExactlyOneNul) {
  const std::vector<ToWideCase> cases = {
      {"empty", "", u""},
      {"ASCII", "abc", u"abc"},
      {"two and three bytes", Utf8(u8"\u00e9\u20ac"), u"\u00e9\u20ac"},
      {"outside the BMP as a surrogate pair", Utf8(u8"a\U0001F600b"), u"a\xD83D\xDE00" u"b"},
      {"highest code point", Utf8(u8"\U0010FFFF"), u"\xDBFF\xDFFF"},
      {"NUL inside is kept, not an end", std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
      {"overlong form", "\xC0\xAF", u"\xFFFD\xFFFD"},
      {"truncated at the end", "\xE2\x82", u"\xFFFD"},
      {"truncated before ASCII", "\xF0\x9F\x98z", u"\xFFFDz"},
      {"encoded surrogate", "\xED\xA0\x80", u"\xFFFD\xFFFD\xFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"stray continuation byte", "a\x80", u"a\xFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<WideUnit> expected(c.units.begin(), c.units.end());
    expected.push_back(0);
    EXPECT_EQ(ToWideNul(c.utf8), expected);
  }
}

struct ToUtf8Case {
  const char* name;
  std::u16string units;
  std::string utf8;
  bool well_formed;  // no unpaired surrogate: the strict conversion gives the same text
};

TEST(WideTextTest, ToUtf8ReplacesUnpairedSurrogatesAndTheStrictFormRefusesThem) {
  const std::vector<ToUtf8Case> cases = {
      {"empty", u"", "", true},
      {"pair", u"\xD83D\xDE00", Utf8(u8"\U0001F600"), true},
      {"lone high at the end", u"a\xD83D", Utf8(u8"a\uFFFD"), false},
      {"high before a non-surrogate", u"\xD83Dz", Utf8(u8"\uFFFDz"), false},
      {"lone low", u"\xDE00z", Utf8(u8"\uFFFDz"), false},
      {"low then high", u"\xDE00\xD83D", Utf8(u8"\uFFFD\uFFFD"), false},
      {"NUL inside", std::u16string(u"a\0b", 3), std::string("a\0b", 3), true},
      {"U+FFFD itself", u"\xFFFD", Utf8(u8"\uFFFD"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ToUtf8(Units(c.units)), c.utf8);
    const std::optional<std::string> strict = ToUtf8Strict(Units(c.units));
    EXPECT_EQ(strict.has_value(), c.well_formed);
    if (strict) {
      EXPECT_EQ(*strict, c.utf8);
    }
  }
}

}  // namespace
}  // namespace vantrel
