#pragma once

#include <windows.h>

namespace vantrel {

// The call through which ShowErrorDialog shows its box: MessageBoxW unless a test put another
// in its place to see exactly what reaches it. Returns the call it replaced; nullptr restores
// MessageBoxW.
using MessageBoxCall = int(WINAPI*)(HWND owner, LPCWSTR text, LPCWSTR title, UINT type);
MessageBoxCall SetMessageBoxCallForTesting(MessageBoxCall call) noexcept;

}  // namespace vantrel
