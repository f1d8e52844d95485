// Keeps Wine's desktop open for a whole Windows test run.
//
// The first program that needs the desktop makes Wine start its desktop process (explorer.exe),
// which inherits that program's standard error, and Wine closes the desktop again about a second
// after its last user ends. Left to the tests, the desktop process is started by whichever test
// comes first and holds that test's output open until the desktop closes: ctest then waits for
// the end of that output as long as other Windows tests keep the desktop in use, up to the test's
// time limit. Started before the tests with its standard error going nowhere, this program is the
// one that starts the desktop process, and as a user of the desktop keeps it open until stopped.
//
// It prints one line once the desktop exists, so that the test run can wait for it.
#include <windows.h>

#include <cstdio>

int main() {
  if (GetDesktopWindow() == nullptr) {
    std::fprintf(stderr, "desktop_keeper: no desktop\n");
    return 1;
  }
  std::printf("desktop ready\n");
  std::fflush(stdout);
  for (;;) Sleep(INFINITE);
}
