// The interrupting console events over Win32: Ctrl-C, Ctrl-Break and the closing of the console
// undo what is in flight and end the process (130, 149 and 129: 128 + SIGINT, SIGBREAK, SIGHUP).
// The handler runs on a thread of its own, so it stops the main thread first and undoes while
// nothing else writes. An event that comes while the command finishes what it started waits:
// ResumeInterrupts then ends the run, or the process ends by itself with its work done.
#include <windows.h>

#include "tools/raro-rev/system/InFlight.h"
#include "tools/raro-rev/text/WideText.h"

namespace {

HANDLE g_main_thread = nullptr;
DWORD g_main_thread_id = 0;

// What the interrupts may do now.
enum : LONG {
  kRunning = 0,      // an event undoes and ends the run
  kUndoing = 1,      // an event is being handled: every later one waits for the end
  kHeld = 2,         // the command finishes what it started
  kHeldPending = 3,  // held, and an event came: ResumeInterrupts ends the run
};
volatile LONG g_state = kRunning;
volatile LONG g_pending_code = 0;

UINT ExitCodeOf(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT: return 130;
    case CTRL_BREAK_EVENT: return 149;
    case CTRL_CLOSE_EVENT: return 129;
    default: return 0;
  }
}

// The line on standard error: UTF-16 on a console, which shows UTF-8 bytes as other characters,
// else the bytes as they are. Static buffers: nothing is allocated while the main thread stands
// still, maybe inside the heap.
void WriteLine(const char* line, size_t size) {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  if (err == nullptr || err == INVALID_HANDLE_VALUE) return;
  DWORD mode = 0, written = 0;
  if (GetConsoleMode(err, &mode)) {
    static wchar_t wide[8192];
    int units = MultiByteToWideChar(CP_UTF8, 0, line, static_cast<int>(size), wide, 8192);
    if (units > 0 && WriteConsoleW(err, wide, static_cast<DWORD>(units), &written, nullptr)) {
      return;
    }
  }
  for (size_t at = 0; at < size; at += written) {
    if (!WriteFile(err, line + at, static_cast<DWORD>(size - at), &written, nullptr) ||
        written == 0) {
      return;
    }
  }
}

// Stops the main thread where it is. SuspendThread only asks for the stop; reading the thread's
// registers returns once it stands still.
void StopMainThread() {
  if (g_main_thread == nullptr || GetCurrentThreadId() == g_main_thread_id) return;
  if (SuspendThread(g_main_thread) == static_cast<DWORD>(-1)) return;
  CONTEXT context = {};
  context.ContextFlags = CONTEXT_CONTROL;
  GetThreadContext(g_main_thread, &context);
}

void GoOnWithMainThread() {
  if (g_main_thread == nullptr || GetCurrentThreadId() == g_main_thread_id) return;
  ResumeThread(g_main_thread);
}

// The undo and its line run on a thread made at the start, which waits for g_undo_start. The
// file calls take locks of the system's own (each name is converted on the heap), which the
// stopped main thread may hold: so the undo gets a few seconds, and when it does not finish the
// main thread goes on until it has, and the undo runs once more with the main thread stopped
// (removing and cutting back again changes nothing that is done). A commit cannot slip in
// meanwhile: HoldInterrupts waits for ever while an event is handled.
HANDLE g_undo_start = nullptr;
HANDLE g_undo_done = nullptr;

DWORD WINAPI UndoWorker(void*) {
  static char line[8192];
  for (;;) {
    WaitForSingleObject(g_undo_start, INFINITE);
    size_t size = UndoAllForInterrupt(line, sizeof(line));
    WriteLine(line, size);
    SetEvent(g_undo_done);
  }
}

bool UndoOnWorker(DWORD milliseconds) {
  SetEvent(g_undo_start);
  return WaitForSingleObject(g_undo_done, milliseconds) == WAIT_OBJECT_0;
}

// Undoes what is in flight, says what was left as it was, and ends the process with `code`.
// No exit of the C runtime's: the main thread may stand still holding its locks.
void UndoAndEnd(UINT code) {
  if (g_undo_start == nullptr || g_undo_done == nullptr) {
    static char line[8192];
    WriteLine(line, UndoAllForInterrupt(line, sizeof(line)));
  } else if (!UndoOnWorker(2000)) {
    GoOnWithMainThread();
    bool through = WaitForSingleObject(g_undo_done, 10000) == WAIT_OBJECT_0;
    StopMainThread();
    if (through) UndoOnWorker(2000);
  }
  TerminateProcess(GetCurrentProcess(), code);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  UINT code = ExitCodeOf(event);
  if (code == 0) return FALSE;
  for (;;) {
    LONG was = InterlockedCompareExchange(&g_state, kUndoing, kRunning);
    if (was == kRunning) {
      StopMainThread();
      UndoAndEnd(code);
      return TRUE;  // not reached
    }
    if (was == kHeld) {
      InterlockedCompareExchange(&g_pending_code, static_cast<LONG>(code), 0);
      // Resumed in between: the event is handled as when running.
      if (InterlockedCompareExchange(&g_state, kHeldPending, kHeld) != kHeld) continue;
    }
    // The run ends by another hand (the first event's, or the main thread's). Returning would
    // let the system end a closing console's process at once, so the handler waits for it.
    Sleep(INFINITE);
  }
}

}  // namespace

void InstallInterruptHandlers() {
  DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_main_thread,
                  THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, 0);
  g_main_thread_id = GetCurrentThreadId();
  g_undo_start = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  g_undo_done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (g_undo_start != nullptr && g_undo_done != nullptr) {
    HANDLE worker = CreateThread(nullptr, 64 * 1024, UndoWorker, nullptr, 0, nullptr);
    if (worker != nullptr) {
      CloseHandle(worker);
    } else {
      g_undo_start = g_undo_done = nullptr;
    }
  }
  // A process started with Ctrl-C ignored (a new process group, or a parent that ignores it)
  // keeps ignoring it: the system does not call the handler for it then.
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void HoldInterrupts() {
  // An event is being handled: the handler stops this thread and ends the process.
  if (InterlockedCompareExchange(&g_state, kHeld, kRunning) == kUndoing) Sleep(INFINITE);
}

void ResumeInterrupts() {
  if (InterlockedCompareExchange(&g_state, kRunning, kHeld) == kHeld) return;
  // An event came while held: it ends the run now, on this thread.
  if (InterlockedCompareExchange(&g_state, kUndoing, kHeldPending) == kHeldPending) {
    UndoAndEnd(static_cast<UINT>(g_pending_code));
  }
}

void PreparePlatformPath(InFlightItem* item) { WideFromUtf8(item->path, &item->wide_path); }

bool UndoItemNow(const InFlightItem& item) {
  const wchar_t* path = item.wide_path.c_str();
  if (item.kind == UndoKind::kRemove) {
    // A file that another handle holds open without delete sharing (the module's, in the
    // stopped thread) cannot be removed: it stays, and the next run removes it as stale.
    if (DeleteFileW(path)) return true;
    DWORD why = GetLastError();
    return why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND;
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
