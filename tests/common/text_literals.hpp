#pragma once

#include <string>
#include <string_view>

#include "common/wide_text.hpp"

namespace vantrel {

// UTF-8 text from a u8 literal, whatever the compiler's narrow execution character set.
inline std::string Utf8(std::u8string_view text) { return {text.begin(), text.end()}; }

// UTF-16 units from a u literal, as the platform's WideUnit.
inline std::basic_string<WideUnit> Units(std::u16string_view text) { return {text.begin(), text.end()}; }

}  // namespace vantrel
