#include "common/wide_text.hpp"

#include "common/utf8.hpp"

namespace vantrel {

std::vector<WideUnit> ToWideNul(std::string_view utf8) {
  std::vector<WideUnit> wide;
  wide.reserve(utf8.size() + 1);
  for (Utf8Decoder decoder(utf8); !decoder.done();) {
    const char32_t c = decoder.Next();
    if (c > 0xFFFF) {
      wide.push_back(static_cast<WideUnit>(0xD800 + ((c - 0x10000) >> 10)));
      wide.push_back(static_cast<WideUnit>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      wide.push_back(static_cast<WideUnit>(c));
    }
  }
  wide.push_back(WideUnit{0});
  return wide;
}

namespace {
// The UTF-8 form of `utf16`, with each unpaired surrogate as U+FFFD; `unpaired` tells whether
// there was one.
std::string ConvertToUtf8(WideView utf16, bool& unpaired) {
  std::string utf8;
  utf8.reserve(utf16.size());
  unpaired = false;
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(utf16[i]);
    char32_t c = unit;
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      const bool paired = unit <= 0xDBFF && i + 1 < utf16.size() && static_cast<char16_t>(utf16[i + 1]) >= 0xDC00 &&
                          static_cast<char16_t>(utf16[i + 1]) <= 0xDFFF;
      if (paired) {
        c = 0x10000 + ((unit - 0xD800) << 10) + (static_cast<char16_t>(utf16[++i]) - 0xDC00);
      } else {
        c = kReplacementCharacter;
        unpaired = true;
      }
    }
    AppendUtf8(utf8, c);
  }
  return utf8;
}
}  // namespace

std::string ToUtf8(WideView utf16) {
  bool unpaired = false;
  return ConvertToUtf8(utf16, unpaired);
}

std::optional<std::string> ToUtf8Strict(WideView utf16) {
  bool unpaired = false;
  std::string utf8 = ConvertToUtf8(utf16, unpaired);
  if (unpaired) return std::nullopt;
  return utf8;
}

}  // namespace vantrel
