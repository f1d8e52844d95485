// The entry of every GoogleTest program. On Windows a test program ends the way the program
// does (EndProcessNow in src/common/process_end_windows.hpp): threads the code under test starts
// and never joins (the event bridge, the program's render and server threads) end with the
// process, not under static destructors; and not through ExitProcess, which under Wine has the
// wineserver kill a process whose C library exit handlers take over half a second.
#include <gtest/gtest.h>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
#ifdef _WIN32
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  (void)TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));  // only were the termination refused
#else
  // Native builds keep the normal exit, where the sanitizers' leak check runs.
  return status;
#endif
}
