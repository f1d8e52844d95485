#include "common/json_text.hpp"

#include <cstdio>

#include "common/utf8.hpp"

namespace vantrel {

void AppendJsonString(std::string& out, std::string_view utf8) {
  out += '"';
  Utf8Decoder decoder(utf8);
  while (!decoder.done()) {
    // Ill-formed UTF-8 (overlong forms, surrogates, cut sequences, bytes no sequence holds) reads
    // as U+FFFD: a JSON reader would refuse it, or take it as something it is not.
    const char32_t c = decoder.Next();
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      AppendUtf8(out, c);
    }
  }
  out += '"';
}

}  // namespace vantrel
