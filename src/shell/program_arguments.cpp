#include "shell/program_arguments.hpp"

#include <windows.h>
#include <shellapi.h>

#include "common/windows_handles.hpp"
#include "common/wide_text.hpp"

namespace vantrel {

Expected<std::vector<std::string>, WindowsError> ProgramArguments() {
  int count = 0;
  const UniqueLocalMemory<LPWSTR> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!argv) return Unexpected{WindowsErrorFromLastError()};
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(ToUtf8(argv.get()[i]));
  return arguments;
}

}  // namespace vantrel
