#pragma once

#include "shell/error_dialog.hpp"

namespace vantrel {

// True when a test observer took the dialog; the caller then shows nothing.
bool NotifyDialogObserver(const ShownDialog& dialog);

}  // namespace vantrel
