// The process entry: reads the command line, runs the program's main body and turns its
// outcome into the exit status.
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "capture/capture.hpp"
#include "common/process_end_windows.hpp"
#include "shell/application.hpp"
#include "shell/command_line.hpp"
#include "shell/error_dialog.hpp"
#include "shell/program_arguments.hpp"

namespace {

// The one line a failed run leaves on standard error, which is normally connected to nothing.
void WriteErrorLine(std::string_view detail) {
  const std::string line = "Error: " + std::string(detail) + "\n";
  (void)std::fputs(line.c_str(), stderr);
  (void)std::fflush(stderr);
}

int FailedStart(const std::string& dialog_detail, const std::string& error_line) {
  vantrel::ShowErrorDialog(
      {nullptr, "vantrel failed to start:\n\n" + dialog_detail, L"vantrel error", vantrel::DialogIcon::kError});
  WriteErrorLine(error_line);
  return 1;
}

int RunProgram(vantrel::Capture& capture) {
  // The command line is settled before anything is started.
  auto arguments = vantrel::ProgramArguments();
  if (!arguments) return FailedStart(arguments.error().DisplayForm(), arguments.error().DebugForm());
  auto options = vantrel::ParseCommandLine(*arguments);
  if (!options) {
    const std::string reason = options.error().Describe();
    return FailedStart(reason + "\n\n" + std::string(vantrel::kCommandLineUsage), reason);
  }

  auto outcome = vantrel::RunApplication(std::move(*options), capture);
  if (!outcome) {
    WriteErrorLine(outcome.error().DebugForm());
    return 1;
  }
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Lives until the process ends: a render thread that did not leave in time still uses it.
  vantrel::Capture capture;
  const int status = RunProgram(capture);
  // The render, server and bridge threads may still be running: end the process here rather
  // than run destructors under their feet.
  vantrel::EndProcessNow(static_cast<UINT>(status));
}
