#include <algorithm>
#include <cstdio>
#include <iterator>

#include "common/error_text.hpp"
#include "common/utf8.hpp"

namespace vantrel {

namespace {
struct CodePointRange {
  char32_t low;
  char32_t high;
};

// kEscapedRanges, made at build time from the Unicode Character Database.
#include "unicode_escaped_ranges.inc"

bool NeedsUnicodeEscape(char32_t c) {
  const auto* next = std::upper_bound(std::begin(kEscapedRanges), std::end(kEscapedRanges), c,
                                      [](char32_t value, const CodePointRange& range) { return value < range.low; });
  return next != std::begin(kEscapedRanges) && c <= std::prev(next)->high;
}
}  // namespace

std::string DebugQuoted(std::string_view utf8) {
  std::string quoted = "\"";
  for (Utf8Decoder decoder(utf8); !decoder.done();) {
    const char32_t c = decoder.Next();
    switch (c) {
      case U'"': quoted += "\\\""; break;
      case U'\\': quoted += "\\\\"; break;
      case U'\0': quoted += "\\0"; break;
      case U'\t': quoted += "\\t"; break;
      case U'\n': quoted += "\\n"; break;
      case U'\r': quoted += "\\r"; break;
      default:
        if (NeedsUnicodeEscape(c)) {
          char escape[12];
          std::snprintf(escape, sizeof escape, "\\u{%x}", static_cast<unsigned>(c));
          quoted += escape;
        } else {
          AppendUtf8(quoted, c);
        }
    }
  }
  quoted += '"';
  return quoted;
}

}  // namespace vantrel
