#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <optional>
#include <string>

#include "shell/error_dialog.hpp"

namespace vantrel {

// How the viewer's address is handed to the default browser: ShellExecuteExW, or a test's stand-in.
using OpenAddressCall = decltype(&::ShellExecuteExW);

// The page the server itself serves, on the port it listens on.
[[nodiscard]] std::string ViewerAddress(std::uint16_t port);

// The dialog, over `owner` (the main window), that says the browser could not be opened and gives
// the address to type instead. `reason` says why, in a few words.
[[nodiscard]] ErrorDialog ViewerNotOpenedDialog(const std::string& address, const std::string& reason,
                                                HWND owner);

// Opens `address` in the default browser. ShellExecuteExW may load shell extensions and wait on
// them, so this runs on a thread of its own, never the one that serves the mouse hook; it sets up
// COM there, as ShellExecuteExW asks. It is told to finish its work before returning (the thread
// ends right after) and to show no dialog of its own, so that the caller's ViewerNotOpenedDialog
// is the only one. Empty on success; else why it failed, in a few words.
[[nodiscard]] std::optional<std::string> OpenViewer(const std::string& address, OpenAddressCall open);

}  // namespace vantrel
