#include <windows.h>

#include <optional>
#include <string>

#include "server/io_error_text.hpp"
#include "shell/utf8.hpp"

namespace vantrel {

namespace {

constexpr DWORD kMessageBufferUnits = 2048;
constexpr DWORD kNtStatusFlag = 0x10000000;

// Unicode White_Space, the characters cut from the end of a system message.
bool IsWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Strict conversion: empty when the text holds an unpaired surrogate. Trailing white space is
// cut off.
std::optional<std::string> Utf8FromUtf16(const wchar_t* text, DWORD units) {
  std::u32string code_points;
  for (DWORD i = 0; i < units; ++i) {
    const char32_t unit = static_cast<char16_t>(text[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      if (i + 1 == units) return std::nullopt;
      const char32_t low = static_cast<char16_t>(text[i + 1]);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      code_points.push_back(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
      ++i;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return std::nullopt;
    } else {
      code_points.push_back(unit);
    }
  }
  while (!code_points.empty() && IsWhiteSpace(code_points.back())) code_points.pop_back();
  std::string utf8;
  for (char32_t c : code_points) AppendUtf8(utf8, c);
  return utf8;
}

}  // namespace

std::string OsErrorText(std::int32_t code) {
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  DWORD message_id = static_cast<DWORD>(code);
  HMODULE module = nullptr;
  // NTSTATUS values mapped into this range take their text from ntdll's message table.
  if ((message_id & kNtStatusFlag) != 0) {
    module = GetModuleHandleW(L"NTDLL.DLL");
    if (module != nullptr) {
      message_id &= ~kNtStatusFlag;
      flags |= FORMAT_MESSAGE_FROM_HMODULE;
    }
  }
  wchar_t buffer[kMessageBufferUnits];
  const DWORD units = FormatMessageW(flags, module, message_id, 0, buffer, kMessageBufferUnits, nullptr);
  if (units == 0) {
    const auto last_error = static_cast<std::int32_t>(GetLastError());
    return "OS Error " + std::to_string(code) + " (FormatMessageW() returned error " + std::to_string(last_error) + ")";
  }
  const std::optional<std::string> message = Utf8FromUtf16(buffer, units);
  if (!message) return "OS Error " + std::to_string(code) + " (FormatMessageW() returned invalid UTF-16)";
  return *message + " (os error " + std::to_string(code) + ")";
}

}  // namespace vantrel
