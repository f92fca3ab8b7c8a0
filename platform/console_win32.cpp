// The console's "PAUSE" on Windows: the command processor's own.
#include "platform/System.h"
#include "platform/Win32.h"

#include <cstdio>
#include <cstdlib>

void ConsolePause() {
  fflush(stdout);
  system("PAUSE");
}

void AdviseLargeBlock(void*, size_t) {}
