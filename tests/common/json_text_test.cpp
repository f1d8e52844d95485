#include "common/json_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace {

TEST(JsonTextTest, EscapesWhatJsonMustAndReplacesIllFormedUtf8) {
  struct Case {
    const char* name;
    std::string text;
    std::string json;
  };
  // U+FFFD as UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  const std::vector<Case> cases = {
      {"empty", "", R"("")"},
      {"plain", "Logitech G Pro", R"("Logitech G Pro")"},
      {"quote and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"controls", std::string("\x01\n\t\x1f", 4), R"("\u0001\u000a\u0009\u001f")"},
      {"NUL", std::string("a\0b", 3), R"("a\u0000b")"},
      {"DEL passes", "\x7f", "\"\x7f\""},
      {"two, three and four bytes", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\xB1", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x96\xB1\""},
      {"the last code point", "\xF4\x8F\xBF\xBF", "\"\xF4\x8F\xBF\xBF\""},
      {"a lone continuation byte", "a\x80z", "\"a" + r + "z\""},
      {"overlong slash", "\xC0\xAF", "\"" + r + r + "\""},
      {"overlong three bytes", "\xE0\x80\xAF", "\"" + r + r + r + "\""},
      {"a surrogate in UTF-8", "\xED\xA0\x80", "\"" + r + r + r + "\""},
      {"a surrogate pair in UTF-8", "\xED\xA0\xBD\xED\xB2\xA9", "\"" + r + r + r + r + r + r + "\""},
      {"above U+10FFFF", "\xF4\x90\x80\x80", "\"" + r + r + r + r + "\""},
      {"bytes beyond F4", "\xF5\xFF", "\"" + r + r + "\""},
      {"cut at the end", "ok\xE2\x82", "\"ok" + r + "\""},
      {"cut before a quote", "\xF0\x9F\"", "\"" + r + "\\\"\""},
      {"cut before a control", "\xC3\n", "\"" + r + "\\u000a\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "x:";
    AppendJsonString(out, c.text);
    EXPECT_EQ(out, "x:" + c.json);
  }
}

}  // namespace
}  // namespace vantrel
