// The interrupting console events over Win32: Ctrl-C, Ctrl-Break and the closing of the console
// undo what is in flight and end the process (130, 149 and 129: 128 + SIGINT, SIGBREAK, SIGHUP).
// The handler runs on a thread of its own, so it stops the main thread first and undoes while
// nothing else writes.
#include <windows.h>

#include "tools/raro-rev/InFlight.h"
#include "tools/raro-rev/WideText.h"

namespace {

HANDLE g_main_thread = nullptr;
// 0 running, 1 interrupted (the handler undoes), 2 held (the command finishes what it started).
volatile LONG g_state = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  int code;
  switch (event) {
    case CTRL_C_EVENT: code = 130; break;
    case CTRL_BREAK_EVENT: code = 149; break;
    case CTRL_CLOSE_EVENT: code = 129; break;
    default: return FALSE;
  }
  if (InterlockedCompareExchange(&g_state, 1, 0) != 0) {
    // Held: the command ends by itself soon, with its work done. (A second event while the
    // first is undone waits for its end.)
    if (g_state == 1) Sleep(INFINITE);
    return TRUE;
  }
  if (g_main_thread != nullptr) SuspendThread(g_main_thread);
  static char line[8192];
  size_t size = UndoAllForInterrupt(line, sizeof(line));
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(size), &written, nullptr);
  // No exit code of the C runtime's: the main thread stands still, maybe holding its locks.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  return TRUE;
}

}  // namespace

void InstallInterruptHandlers() {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_main_thread,
                  THREAD_SUSPEND_RESUME, FALSE, 0);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void HoldInterrupts() {
  if (InterlockedCompareExchange(&g_state, 2, 0) == 1) Sleep(INFINITE);  // being undone
}

void ResumeInterrupts() { InterlockedCompareExchange(&g_state, 0, 2); }

void PreparePlatformPath(InFlightItem* item) { WideFromUtf8(item->path, &item->wide_path); }

bool UndoItemNow(const InFlightItem& item) {
  const wchar_t* path = item.wide_path.c_str();
  if (item.kind == UndoKind::kRemove) {
    if (DeleteFileW(path)) return true;
    DWORD why = GetLastError();
    if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) return true;
    // Still open in the stopped thread: gone once the process ends and its handles close.
    HANDLE file = CreateFileW(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
  }
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(item.size);
  bool cut = SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  CloseHandle(file);
  return cut;
}
