#pragma once

#include <string>
#include <vector>

#include "common/expected.hpp"
#include "common/windows_error.hpp"

namespace vantrel {

// The process's command-line arguments after the program's own name, split the way Windows
// programs split them, as Windows gives them (UTF-16): a file name among them names exactly the
// file given.
[[nodiscard]] Expected<std::vector<std::wstring>, WindowsError> ProgramArguments();

}  // namespace vantrel
