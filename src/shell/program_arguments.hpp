#pragma once

#include <string>
#include <vector>

#include "common/expected.hpp"
#include "common/windows_error.hpp"

namespace vantrel {

// The process's command-line arguments after the program's own name, split the way
// Windows programs split them and converted to UTF-8 (unpaired surrogates become U+FFFD).
[[nodiscard]] Expected<std::vector<std::string>, WindowsError> ProgramArguments();

}  // namespace vantrel
