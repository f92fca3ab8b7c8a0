// The fault-in of new blocks on Windows: none. Windows hands out committed pages zeroed ahead of
// need, so nothing runs beside the filling.
#include "platform/System.h"

PageFaultIn* FaultInBeside(void* const[], const size_t[], size_t) { return nullptr; }
void EndFaultIn(PageFaultIn*) {}
