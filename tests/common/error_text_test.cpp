#include "common/error_text.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/text_literals.hpp"

namespace vantrel {
namespace {

TEST(ErrorTextTest, HResultFromWin32) {
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {
      {0, 0},                        // no error stays 0
      {5, 0x80070005},               // ERROR_ACCESS_DENIED
      {0x12345, 0x80072345},         // only the low 16 bits are kept
      {0x7FFFFFFF, 0x8007FFFF},      // largest positive value
      {0x80004005, 0x80004005},      // negative: already an HRESULT
      {0xFFFFFFFF, 0xFFFFFFFF},
  };
  for (const auto& [last_error, code] : cases) {
    SCOPED_TRACE(last_error);
    EXPECT_EQ(static_cast<std::uint32_t>(HResultFromWin32(last_error)), code);
  }
}

TEST(ErrorTextTest, MessageTextCutsTrailingWhiteSpaceOnly) {
  const std::vector<std::pair<std::u16string, std::string>> cases = {
      {u"Access is denied.\r\n", "Access is denied."},
      {u"first\r\nsecond \t\v\f\r\n ", "first\r\nsecond"},
      {u"  leading stays", "  leading stays"},
      {u" \r\n", ""},
      {u"", ""},
      {u"no-break space stays\u00A0", Utf8(u8"no-break space stays\u00A0")},
      {u"lone surrogate\xD800\r\n", Utf8(u8"lone surrogate\uFFFD")},
  };
  for (const auto& [message, text] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ErrorMessageText(Units(message)), text);
  }
}

struct FormCase {
  std::int32_t code;
  std::string message;
  std::string display;
  std::string debug;
};

TEST(ErrorTextTest, DisplayAndDebugForms) {
  const std::vector<FormCase> cases = {
      {0, "The operation completed successfully.", "The operation completed successfully. (0x00000000)",
       R"(Error { code: HRESULT(0x00000000), message: "The operation completed successfully." })"},
      {static_cast<std::int32_t>(0x80004005), "", "0x80004005",
       R"(Error { code: HRESULT(0x80004005), message: "" })"},
      {0x1A, "first\r\nsecond", "first\r\nsecond (0x0000001A)",
       R"(Error { code: HRESULT(0x0000001A), message: "first\r\nsecond" })"},
      {-1, "x", "x (0xFFFFFFFF)", R"(Error { code: HRESULT(0xFFFFFFFF), message: "x" })"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(ErrorDisplayForm(c.code, c.message), c.display);
    EXPECT_EQ(ErrorDebugForm(c.code, c.message), c.debug);
  }
}

TEST(ErrorTextTest, DebugQuotedEscapes) {
  using namespace std::string_literals;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {R"(say "hi" \ bye)", R"("say \"hi\" \\ bye")"},
      {"nul\0tab\tlf\ncr\r"s, R"("nul\0tab\tlf\ncr\r")"},
      {"\x01\x1B\x7F", R"("\u{1}\u{1b}\u{7f}")"},
      {"plain ASCII ~ and space", R"("plain ASCII ~ and space")"},
      {Utf8(u8"\u00e9 \u4e2d \U0001F600"), Utf8(u8"\"\u00e9 \u4e2d \U0001F600\"")},  // printable, any plane
      {Utf8(u8"e\u0301"), R"("e\u{301}")"},                     // combining mark (Mn)
      {Utf8(u8"\u200D\u20DD\U000E0100"), R"("\u{200d}\u{20dd}\u{e0100}")"},  // Cf extender, Me, Mn plane 14
      {Utf8(u8"\u0378\U0001FFFF\U0010FFFF"), R"("\u{378}\u{1ffff}\u{10ffff}")"},  // unassigned
      {Utf8(u8"\u00A0\u2028\u2029\u3000"), R"("\u{a0}\u{2028}\u{2029}\u{3000}")"},  // Zs, Zl, Zp
      {Utf8(u8"\u00AD\uFEFF\uE000\U00100000"), R"("\u{ad}\u{feff}\u{e000}\u{100000}")"},  // Cf, Co
      {"\xFF", Utf8(u8"\"\uFFFD\"")},  // not UTF-8: shown as the replacement character
  };
  for (const auto& [text, quoted] : cases) {
    SCOPED_TRACE(quoted);
    EXPECT_EQ(DebugQuoted(text), quoted);
  }
}

}  // namespace
}  // namespace vantrel
