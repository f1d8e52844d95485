#include <windows.h>

#include <optional>
#include <string>

#include "common/system_message_windows.hpp"
#include "common/wide_text.hpp"
#include "server/io_error_text.hpp"

namespace vantrel {

namespace {

// Unicode White_Space, the characters cut from the end of a system message; all of them lie in
// the Basic Multilingual Plane, so they are cut as UTF-16 units.
bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string OsErrorText(std::int32_t code) {
  const auto message = SystemMessage(static_cast<DWORD>(code));
  if (!message) {
    return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " +
           std::to_string(static_cast<std::int32_t>(message.error())) + ")";
  }
  WideView text(message->data(), message->size());
  while (!text.empty() && IsWhiteSpace(static_cast<char16_t>(text.back()))) text.remove_suffix(1);
  const std::optional<std::string> utf8 = ToUtf8Strict(text);
  if (!utf8) return "OS Error " + std::to_string(code) + " (FormatMessageW() returned invalid UTF-16)";
  return *utf8 + " (os error " + std::to_string(code) + ")";
}

}  // namespace vantrel
