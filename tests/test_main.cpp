// The entry of every GoogleTest program. On Windows a test program ends the way the program
// does: threads the code under test starts and never joins (the event bridge, the program's
// render and server threads) end with the process, not under static destructors.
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
  ExitProcess(static_cast<UINT>(status));
#else
  // Native builds keep the normal exit, where the sanitizers' leak check runs.
  return status;
#endif
}
