#pragma once

#include "server/server_failure.hpp"

namespace vantrel {

// The program's way of reporting a server failure: a modal error dialog with no owner, titled
// by the failure's kind. The window, the hook and the frames go on meanwhile.
void ShowServerFailureDialog(const ServerFailure& failure);

}  // namespace vantrel
