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

// Windows hands out committed pages zeroed ahead of need; nothing runs beside the filling.
PageFaultIn* FaultInBeside(void* const[], const size_t[], size_t) { return nullptr; }
void EndFaultIn(PageFaultIn*) {}
