#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace vantrel {

// The text of an input/output error in the server's dialogs. An error carrying an operating
// system code (a Win32 or Windows Sockets code on Windows, an errno value elsewhere) reads
// "{system message} (os error {code})"; any other error reads as its own message.
[[nodiscard]] std::string IoErrorText(const std::error_code& error);

// The "{system message} (os error {code})" form for one operating system code. On Windows the
// message comes from FormatMessageW and its two failure forms ("OS Error {code} (...)") apply.
[[nodiscard]] std::string OsErrorText(std::int32_t code);

}  // namespace vantrel
