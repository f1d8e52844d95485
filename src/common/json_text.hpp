#pragma once

#include <string>
#include <string_view>

namespace vantrel {

// Appends UTF-8 text as a JSON string: quoted, with '"', '\' and control characters escaped.
void AppendJsonString(std::string& out, std::string_view utf8);

}  // namespace vantrel
