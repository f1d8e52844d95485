// Test entry for the tests that run the program's own Windows code.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int status = RUN_ALL_TESTS();
  (void)std::fflush(stdout);
  (void)std::fflush(stderr);
  // Threads the program's body started (render, server) are never joined; the process ends
  // here the way the program ends, without static destructors running under them.
  ExitProcess(static_cast<UINT>(status));
}
