#pragma once

#include <windows.h>

#include "shell/error_dialog.hpp"

namespace vantrel {

// ShowErrorDialog with `call` in MessageBoxW's place, so that a test sees exactly what reaches
// the system.
using MessageBoxCall = int(WINAPI*)(HWND owner, LPCWSTR text, LPCWSTR title, UINT type);
void ShowErrorDialogThrough(MessageBoxCall call, const ErrorDialog& dialog);

}  // namespace vantrel
