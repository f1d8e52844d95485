#pragma once

#include "server/server_failure.hpp"
#include "shell/error_dialog.hpp"

namespace vantrel {

// How the program shows a server failure: a modal error dialog with no owner, titled by the
// failure's kind. The window, the hook and the frames go on meanwhile.
[[nodiscard]] ErrorDialog ServerFailureDialog(const ServerFailure& failure);

}  // namespace vantrel
