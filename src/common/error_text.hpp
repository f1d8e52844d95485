#pragma once

// The text forms of a failed Windows call: its code and its message. Free of Windows headers so
// the rules are tested on every platform.

#include <cstdint>
#include <string>
#include <string_view>

#include "common/wide_text.hpp"

namespace vantrel {

// HRESULT_FROM_WIN32: values that are 0 or negative as signed 32-bit integers stand as they
// are; others keep their low 16 bits under facility Win32 (0x80070000).
[[nodiscard]] std::int32_t HResultFromWin32(std::uint32_t last_error) noexcept;

// "0x" and the eight upper-case hexadecimal digits of the code's 32-bit pattern.
[[nodiscard]] std::string HResultText(std::int32_t code);

// A system or error-object message as shown: trailing U+0009..U+000D and U+0020 cut off, then
// UTF-8 with unpaired surrogates as U+FFFD.
[[nodiscard]] std::string ErrorMessageText(WideView message);

// "{message} (0x...)", or the code alone when the message is empty.
[[nodiscard]] std::string ErrorDisplayForm(std::int32_t code, std::string_view message);

// Error { code: HRESULT(0x...), message: "..." } with the message quoted as DebugQuoted does.
[[nodiscard]] std::string ErrorDebugForm(std::int32_t code, std::string_view message);

// The UTF-8 text in double quotes, with \" \\ \0 \t \n \r escapes, and \u{...} (lower-case
// hexadecimal) for every other character that is not printable or that extends a grapheme.
// Not printable are the general categories Cc, Cf, Cs, Co, Cn (unassigned), Zl, Zp, and Zs
// other than U+0020 SPACE.
[[nodiscard]] std::string DebugQuoted(std::string_view utf8);

}  // namespace vantrel
