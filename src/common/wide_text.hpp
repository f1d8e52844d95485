#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

// One UTF-16 code unit: wchar_t on Windows, where the wide API takes it as is; char16_t elsewhere.
#if defined(_WIN32)
using WideUnit = wchar_t;
#else
using WideUnit = char16_t;
#endif
static_assert(sizeof(WideUnit) == 2, "UTF-16 code units are 16 bits wide");

using WideView = std::basic_string_view<WideUnit>;

// UTF-8 to UTF-16, code points above U+FFFF as surrogate pairs, followed by exactly one NUL
// unit. NUL characters inside the text are converted like any other; every maximal ill-formed
// UTF-8 subsequence becomes one U+FFFD.
[[nodiscard]] std::vector<WideUnit> ToWideNul(std::string_view utf8);

// UTF-16 to UTF-8, every unpaired surrogate replaced by U+FFFD.
[[nodiscard]] std::string ToUtf8(WideView utf16);

// UTF-16 to UTF-8; empty when the text holds an unpaired surrogate.
[[nodiscard]] std::optional<std::string> ToUtf8Strict(WideView utf16);

}  // namespace vantrel
