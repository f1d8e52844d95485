#include "shell/program_arguments.hpp"

#include <windows.h>
#include <shellapi.h>

#include "common/windows_handles.hpp"

namespace vantrel {

Expected<std::vector<std::wstring>, WindowsError> ProgramArguments() {
  int count = 0;
  const UniqueLocalMemory<LPWSTR> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!argv) return Unexpected{WindowsErrorFromLastError()};
  std::vector<std::wstring> arguments;
  for (int i = 1; i < count; ++i) arguments.emplace_back(argv.get()[i]);
  return arguments;
}

}  // namespace vantrel
