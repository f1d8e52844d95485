#include "server/io_error_text.hpp"

#include <gtest/gtest.h>

#include <asio/error.hpp>

#include "server/listen_address.hpp"

#ifdef _WIN32
#include <winsock2.h>
#include <windows.h>
#endif

namespace vantrel {
namespace {

TEST(IoErrorTextTest, ErrorWithAMessageOfItsOwnReadsAsThatMessage) {
  const std::error_code error = make_error_code(ListenAddressError::kBadPort);
  EXPECT_EQ(IoErrorText(error), error.message());
}

#ifdef _WIN32

// What the rule gives for `code`, computed here with the same call the rule prescribes.
std::string ExpectedWindowsText(DWORD code) {
  DWORD flags = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
  HMODULE module = nullptr;
  DWORD id = code;
  if ((code & 0x10000000) != 0 && (module = GetModuleHandleW(L"NTDLL.DLL")) != nullptr) {
    flags |= FORMAT_MESSAGE_FROM_HMODULE;
    id &= ~DWORD{0x10000000};
  }
  wchar_t buffer[2048];
  const DWORD units = FormatMessageW(flags, module, id, 0, buffer, 2048, nullptr);
  const std::string signed_code = std::to_string(static_cast<std::int32_t>(code));
  if (units == 0) {
    return "OS Error " + signed_code + " (FormatMessageW() returned error " + std::to_string(GetLastError()) + ")";
  }
  std::wstring message(buffer, units);
  while (!message.empty() && (message.back() == L' ' || (message.back() >= 9 && message.back() <= 13))) message.pop_back();
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), utf8.data(), bytes, nullptr, nullptr);
  return utf8 + " (os error " + signed_code + ")";
}

TEST(IoErrorTextTest, OsErrorsFollowTheFormatMessageRule) {
  // A Win32 code, the Windows Sockets address-in-use code, an NTSTATUS in the 0x10000000 range,
  // and a code nothing has a message for.
  constexpr DWORD kCodes[] = {ERROR_FILE_NOT_FOUND, WSAEADDRINUSE, 0xD0000005, 0x2000FFFF};
  for (const DWORD code : kCodes) {
    SCOPED_TRACE(code);
    const std::string text = IoErrorText(std::error_code(static_cast<int>(code), std::system_category()));
    EXPECT_EQ(text, ExpectedWindowsText(code));
  }
  const std::string unknown = IoErrorText(std::error_code(0x2000FFFF, std::system_category()));
  EXPECT_EQ(unknown.rfind("OS Error 536936447 (FormatMessageW() returned error ", 0), 0u) << unknown;
}

#else

TEST(IoErrorTextTest, OsErrorsReadAsTheSystemMessageAndTheCode) {
  const std::error_code in_use = asio::error::address_in_use;
  EXPECT_EQ(IoErrorText(in_use), std::system_category().message(EADDRINUSE) + " (os error " +
                                     std::to_string(EADDRINUSE) + ")");
  EXPECT_EQ(IoErrorText(std::make_error_code(std::errc::connection_refused)),
            std::system_category().message(ECONNREFUSED) + " (os error " + std::to_string(ECONNREFUSED) + ")");
}

#endif

}  // namespace
}  // namespace vantrel
