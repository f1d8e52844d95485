#include "shell/program_arguments.hpp"

#include <windows.h>
#include <shellapi.h>

#include <memory>

#include "shell/wide_text.hpp"

namespace vantrel {

namespace {
struct LocalFreeDeleter {
  void operator()(LPWSTR* block) const noexcept { (void)LocalFree(block); }
};
using ArgvOwner = std::unique_ptr<LPWSTR, LocalFreeDeleter>;
}  // namespace

Expected<std::vector<std::string>, WindowsError> ProgramArguments() {
  int count = 0;
  const ArgvOwner argv(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!argv) return Unexpected{WindowsErrorFromLastError()};
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(ToUtf8(argv.get()[i]));
  return arguments;
}

}  // namespace vantrel
