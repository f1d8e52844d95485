#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vantrel {

// File paths travel as std::filesystem::path, whose native form is what the system takes
// (UTF-16 units on Windows, bytes elsewhere): a path read from the wide command line or a file
// dialog names exactly the file given, unpaired surrogates and all. Only the two helpers below
// convert, and neither throws (the path's own string() and u8string() do on Windows).

// The path a UTF-8 text names; ill-formed UTF-8 becomes U+FFFD on Windows, bytes pass as they
// are elsewhere.
[[nodiscard]] std::filesystem::path PathFromUtf8(std::string_view utf8);

// A path for people (dialogs, standard error, /status.json): valid UTF-8, every unpaired
// surrogate or ill-formed byte shown as U+FFFD. Never a file name to open.
[[nodiscard]] std::string PathForDisplay(const std::filesystem::path& path);

}  // namespace vantrel
