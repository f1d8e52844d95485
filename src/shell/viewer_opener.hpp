#pragma once

#include <windows.h>
#include <shellapi.h>

#include <cstdint>
#include <string>

#include "shell/error_dialog.hpp"

namespace vantrel {

// How the viewer's address is handed to the default browser: ShellExecuteW, or a test's stand-in.
using OpenAddressCall = decltype(&::ShellExecuteW);

// The page the server itself serves, on the port it listens on.
[[nodiscard]] std::string ViewerAddress(std::uint16_t port);

// The dialog that says the browser could not be opened and gives the address to type instead.
// `reason` says why, in a few words.
[[nodiscard]] ErrorDialog ViewerNotOpenedDialog(const std::string& address, const std::string& reason);

// Opens `address` in the default browser. ShellExecuteW may load shell extensions and wait on
// them, so this runs on a thread of its own, never the one that serves the mouse hook; it sets up
// COM there, as ShellExecuteW asks. A failure is shown through `show_dialog`.
void OpenViewer(const std::string& address, OpenAddressCall open, const DialogCall& show_dialog);

}  // namespace vantrel
