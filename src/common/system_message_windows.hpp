#pragma once

#include <windows.h>

#include <string>

#include "common/expected.hpp"

namespace vantrel {

// The system's message text for `message_id` as FormatMessageW gives it, in UTF-16 and
// unchanged (its line break at the end included), or the error FormatMessageW failed with.
// NTSTATUS values wrapped with bit 0x10000000 take their text from ntdll.dll's table.
[[nodiscard]] Expected<std::wstring, DWORD> SystemMessage(DWORD message_id);

}  // namespace vantrel
