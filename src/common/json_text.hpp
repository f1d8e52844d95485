#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// Appends UTF-8 text as a JSON string: quoted, with '"', '\' and control characters escaped, and every
// ill-formed sequence replaced by U+FFFD (one for each maximal part, as Utf8Decoder reads it).
void AppendJsonString(std::string& out, std::string_view utf8);

}  // namespace vantrel
