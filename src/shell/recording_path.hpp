#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace vantrel {

// The file name a recording is offered under: vantrel-YYYYMMDD-HHMMSS.vcap, local time.
[[nodiscard]] std::wstring DefaultRecordingName(const SYSTEMTIME& local_time);

// Documents\vantrel, made if it is not there; empty when the Documents folder is unknown.
[[nodiscard]] std::wstring DefaultRecordingFolder();

// The Save-as dialog for "Record to file…", over `owner`, offering the default folder and
// name; the path chosen, or nothing when the user cancelled.
[[nodiscard]] std::optional<std::wstring> AskRecordingPath(HWND owner);

// How the window asks where to record: AskRecordingPath, or a test's stand-in that answers at once.
using ChooseRecordingPathCall = std::optional<std::wstring> (*)(HWND owner);

}  // namespace vantrel
