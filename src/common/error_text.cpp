#include "common/error_text.hpp"

#include <cstdio>

namespace vantrel {

std::int32_t HResultFromWin32(std::uint32_t last_error) noexcept {
  const auto as_signed = static_cast<std::int32_t>(last_error);
  if (as_signed <= 0) return as_signed;
  return static_cast<std::int32_t>((last_error & 0xFFFFu) | 0x80070000u);
}

std::string HResultText(std::int32_t code) {
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(static_cast<std::uint32_t>(code)));
  return text;
}

std::string ErrorMessageText(WideView message) {
  while (!message.empty()) {
    const auto last = static_cast<char16_t>(message.back());
    if (last != u' ' && (last < u'\t' || last > u'\r')) break;
    message.remove_suffix(1);
  }
  return ToUtf8(message);
}

std::string ErrorDisplayForm(std::int32_t code, std::string_view message) {
  if (message.empty()) return HResultText(code);
  std::string form(message);
  form += " (";
  form += HResultText(code);
  form += ')';
  return form;
}

std::string ErrorDebugForm(std::int32_t code, std::string_view message) {
  return "Error { code: HRESULT(" + HResultText(code) + "), message: " + DebugQuoted(message) + " }";
}

}  // namespace vantrel
