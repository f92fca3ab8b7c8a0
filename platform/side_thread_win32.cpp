// Threads beside the caller's on Windows.
#include "platform/System.h"
#include "platform/Win32.h"

#include <new>

struct SideThread {
  HANDLE handle;
  void (*run)(void*);
  void* arg;
};

namespace {

DWORD WINAPI RunSideThread(LPVOID side) {
  SideThread& t = *static_cast<SideThread*>(side);
  t.run(t.arg);
  return 0;
}

}  // namespace

SideThread* StartSideThread(void (*run)(void*), void* arg) {
  auto* t = new (std::nothrow) SideThread{nullptr, run, arg};
  if (t == nullptr) return nullptr;
  // A small stack: the work is a loop over memory the caller owns.
  t->handle = CreateThread(nullptr, 64 * 1024, RunSideThread, t,
                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (t->handle != nullptr) return t;
  delete t;
  return nullptr;
}

void JoinSideThread(SideThread* thread) {
  if (thread == nullptr) return;
  WaitForSingleObject(thread->handle, INFINITE);
  CloseHandle(thread->handle);
  delete thread;
}

void YieldToOtherThreads() { SwitchToThread(); }

// Windows hands out committed pages zeroed ahead of need; nothing runs beside the filling.
PageFaultIn* FaultInBeside(void* const[], const size_t[], size_t) { return nullptr; }
void EndFaultIn(PageFaultIn*) {}
