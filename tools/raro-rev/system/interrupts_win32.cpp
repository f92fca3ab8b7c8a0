// The interrupting console events over Win32: Ctrl-C, Ctrl-Break and the closing of the console
// undo what is in flight and end the process (130, 149 and 129: 128 + SIGINT, SIGBREAK, SIGHUP).
//
// The system runs the handler on a thread of its own. It first stops every other thread of the
// process (the main thread, the module's, the tool's own), so that nothing runs beside the undo:
// no item of the list is freed while it is read, and no byte is appended to a data file after it
// was cut back. Then it removes and cuts back the files with the system's own calls, under names
// composed when each item was added: no heap, no lock of the C runtime or of the system's
// libraries, which a stopped thread may hold, so the undo cannot wait on a stopped thread and
// takes as long as its few file calls. Only the line is written by another thread, made at the
// start (a console write may want a lock that a stopped thread holds): it gets a second, and the
// process then ends with or without it. The whole stays far within the 5 seconds Windows gives a
// process whose console closes.
//
// An event that comes while the command finishes what it started waits: ResumeInterrupts then
// ends the run in the same way, or the process ends by itself with its work done.
#include <windows.h>

#include <cwchar>

#include "raro-rev/system/InFlight.h"
#include "raro-rev/text/WideText.h"

namespace {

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

// --- the system's own calls (ntdll), which take no lock in the process -------------------------

using NtStatus = LONG;

struct NtName {  // UNICODE_STRING
  USHORT length;
  USHORT maximum_length;
  PWSTR buffer;
};
struct NtObject {  // OBJECT_ATTRIBUTES
  ULONG length;
  HANDLE root;
  NtName* name;
  ULONG attributes;
  PVOID security_descriptor;
  PVOID security_quality_of_service;
};
struct NtIoStatus {  // IO_STATUS_BLOCK
  union {
    NtStatus status;
    PVOID pointer;
  };
  ULONG_PTR information;
};

using NtOpenFileCall = NtStatus(NTAPI*)(PHANDLE, ACCESS_MASK, NtObject*, NtIoStatus*, ULONG, ULONG);
using NtSetInformationFileCall = NtStatus(NTAPI*)(HANDLE, NtIoStatus*, PVOID, ULONG, ULONG);
using NtCloseCall = NtStatus(NTAPI*)(HANDLE);
using NtGetNextThreadCall = NtStatus(NTAPI*)(HANDLE, HANDLE, ACCESS_MASK, ULONG, ULONG, PHANDLE);

NtOpenFileCall g_open_file = nullptr;
NtSetInformationFileCall g_set_information_file = nullptr;
NtCloseCall g_close = nullptr;
NtGetNextThreadCall g_get_next_thread = nullptr;

constexpr ULONG kFileDispositionInformation = 13;
constexpr ULONG kFileEndOfFileInformation = 20;
constexpr ULONG kSynchronousIo = 0x20;    // FILE_SYNCHRONOUS_IO_NONALERT
constexpr ULONG kNonDirectory = 0x40;     // FILE_NON_DIRECTORY_FILE
constexpr ULONG kCaseInsensitive = 0x40;  // OBJ_CASE_INSENSITIVE
constexpr NtStatus kNameNotFound = static_cast<NtStatus>(0xC0000034);
constexpr NtStatus kPathNotFound = static_cast<NtStatus>(0xC000003A);
constexpr NtStatus kDeletePending = static_cast<NtStatus>(0xC0000056);
constexpr NtStatus kNotImplemented = static_cast<NtStatus>(0xC0000002);

void LoadSystemCalls() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return;
  g_open_file = reinterpret_cast<NtOpenFileCall>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtOpenFile")));
  g_set_information_file = reinterpret_cast<NtSetInformationFileCall>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetInformationFile")));
  g_close =
      reinterpret_cast<NtCloseCall>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtClose")));
  g_get_next_thread = reinterpret_cast<NtGetNextThreadCall>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "NtGetNextThread")));
}

// Opens the file whose name in the system's namespace is `nt_path` ("\??\C:\...").
NtStatus OpenByName(const std::wstring& nt_path, ACCESS_MASK access, HANDLE* file) {
  if (g_open_file == nullptr || g_set_information_file == nullptr || g_close == nullptr) {
    return kNotImplemented;
  }
  if (nt_path.empty()) return kNotImplemented;
  NtName name;
  name.length = static_cast<USHORT>(nt_path.size() * sizeof(wchar_t));
  name.maximum_length = name.length;
  name.buffer = const_cast<PWSTR>(nt_path.data());
  NtObject object = {sizeof(NtObject), nullptr, &name, kCaseInsensitive, nullptr, nullptr};
  NtIoStatus io = {};
  return g_open_file(file, access | SYNCHRONIZE, &object, &io,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                     kNonDirectory | kSynchronousIo);
}

// --- the other threads -------------------------------------------------------------------------

DWORD g_writer_id = 0;  // the thread that writes the line, which is never stopped

// Stops every thread of the process but this one and the writer, and waits until each stands
// still (SuspendThread only asks; reading a thread's registers returns once it stands). Passes
// again while a pass finds a thread not stopped before: one started meanwhile.
void StopOtherThreads() {
  if (g_get_next_thread == nullptr) return;
  const DWORD self = GetCurrentThreadId();
  for (int pass = 0; pass < 8; ++pass) {
    int newly_stopped = 0;
    HANDLE thread = nullptr, next = nullptr;
    while (g_get_next_thread(GetCurrentProcess(), thread,
                             THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT |
                                 THREAD_QUERY_LIMITED_INFORMATION,
                             0, 0, &next) >= 0) {
      if (thread != nullptr) g_close(thread);
      thread = next;
      DWORD id = GetThreadId(thread);
      if (id == self || id == g_writer_id) continue;
      DWORD before = SuspendThread(thread);
      if (before == static_cast<DWORD>(-1)) continue;
      CONTEXT context = {};
      context.ContextFlags = CONTEXT_CONTROL;
      GetThreadContext(thread, &context);
      if (before == 0) ++newly_stopped;
    }
    if (thread != nullptr) g_close(thread);
    if (newly_stopped == 0) return;
  }
}

// --- the line ------------------------------------------------------------------------------------

// The line on standard error: UTF-16 on a console, which shows UTF-8 bytes as other characters,
// else the bytes as they are. Static buffers: nothing is allocated while the other threads stand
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

char g_line[8192];
size_t g_line_size = 0;
HANDLE g_write_start = nullptr;
HANDLE g_write_done = nullptr;

DWORD WINAPI LineWriter(void*) {
  WaitForSingleObject(g_write_start, INFINITE);
  WriteLine(g_line, g_line_size);
  SetEvent(g_write_done);
  Sleep(INFINITE);
  return 0;
}

// Undoes what is in flight with every other thread stopped, has the line written, and ends the
// process with `code`. No exit of the C runtime's: a stopped thread may hold its locks.
void UndoAndEnd(UINT code) {
  StopOtherThreads();
  g_line_size = UndoAllForInterrupt(g_line, sizeof(g_line));
  if (g_write_start != nullptr && g_write_done != nullptr && g_writer_id != 0) {
    SetEvent(g_write_start);
    WaitForSingleObject(g_write_done, 1000);
  } else {
    WriteLine(g_line, g_line_size);
  }
  TerminateProcess(GetCurrentProcess(), code);
}

BOOL WINAPI OnConsoleEvent(DWORD event) {
  UINT code = ExitCodeOf(event);
  if (code == 0) return FALSE;
  for (;;) {
    LONG was = InterlockedCompareExchange(&g_state, kUndoing, kRunning);
    if (was == kRunning) {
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

// For the tests, where the system cannot send Ctrl-Break or close a console (Wine carries
// Ctrl-C only): with RARO_REV_TEST_CONSOLE_EVENTS=NAME set, the events NAME-break and NAME-close
// that the test made call the handler as the system would, on a thread that stands for the
// system's own.
HANDLE g_test_events[2] = {nullptr, nullptr};

DWORD WINAPI TestEventWaiter(void*) {
  DWORD which = WaitForMultipleObjects(2, g_test_events, FALSE, INFINITE);
  if (which == WAIT_OBJECT_0) OnConsoleEvent(CTRL_BREAK_EVENT);
  if (which == WAIT_OBJECT_0 + 1) OnConsoleEvent(CTRL_CLOSE_EVENT);
  return 0;
}

void ListenForTestEvents() {
  wchar_t name[200];
  DWORD n = GetEnvironmentVariableW(L"RARO_REV_TEST_CONSOLE_EVENTS", name, 180);
  if (n == 0 || n >= 180) return;
  std::wstring base(name, n);
  g_test_events[0] = OpenEventW(SYNCHRONIZE, FALSE, (base + L"-break").c_str());
  g_test_events[1] = OpenEventW(SYNCHRONIZE, FALSE, (base + L"-close").c_str());
  if (g_test_events[0] == nullptr || g_test_events[1] == nullptr) return;
  HANDLE waiter = CreateThread(nullptr, 64 * 1024, TestEventWaiter, nullptr, 0, nullptr);
  if (waiter != nullptr) CloseHandle(waiter);
}

}  // namespace

void InstallInterruptHandlers() {
  LoadSystemCalls();
  g_write_start = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  g_write_done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (g_write_start != nullptr && g_write_done != nullptr) {
    HANDLE writer = CreateThread(nullptr, 64 * 1024, LineWriter, nullptr, 0, &g_writer_id);
    if (writer != nullptr) {
      CloseHandle(writer);
    } else {
      g_writer_id = 0;
    }
  }
  ListenForTestEvents();
  // A process started with Ctrl-C ignored (a new process group, or a parent that ignores it)
  // keeps ignoring it: the system does not call the handler for it then.
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void HoldInterrupts() {
  // An event is being handled: the handler stops this thread and ends the process.
  if (InterlockedCompareExchange(&g_state, kHeld, kRunning) == kUndoing) Sleep(INFINITE);
}

namespace {

DWORD WINAPI CtrlCThread(void*) {
  OnConsoleEvent(CTRL_C_EVENT);
  return 0;
}

}  // namespace

void InterruptNowAsCtrlC() {
  HANDLE thread = CreateThread(nullptr, 64 * 1024, CtrlCThread, nullptr, 0, nullptr);
  if (thread == nullptr) return;
  CloseHandle(thread);
  // Until the handler took the event: it either stops this thread and ends the run (undoing),
  // or notes it for ResumeInterrupts (held), and then this thread goes on.
  for (;;) {
    LONG state = InterlockedCompareExchange(&g_state, 0, 0);
    if (state == kUndoing) Sleep(INFINITE);
    if (state == kHeldPending) return;
    Sleep(1);
  }
}

void ResumeInterrupts() {
  if (InterlockedCompareExchange(&g_state, kRunning, kHeld) == kHeld) return;
  // An event came while held: it ends the run now, on this thread.
  if (InterlockedCompareExchange(&g_state, kUndoing, kHeldPending) == kHeldPending) {
    UndoAndEnd(static_cast<UINT>(g_pending_code));
  }
}

// Held while the thread is made, unless held already (then the hold stays for its holder to end).
std::thread StartThreadWithoutInterrupts(std::function<void()> run) {
  const bool held_before = InterlockedCompareExchange(&g_state, 0, 0) != kRunning;
  if (!held_before) HoldInterrupts();
  try {
    std::thread thread(std::move(run));
    if (!held_before) ResumeInterrupts();
    return thread;
  } catch (...) {
    if (!held_before) ResumeInterrupts();
    throw;
  }
}

// The item's name in the system's namespace, for the calls of ntdll: "\??\C:\dir\file", or
// "\??\UNC\server\share\file", made whole now from the current folder.
void PreparePlatformPath(InFlightItem* item) {
  item->wide_path.clear();
  std::wstring wide;
  if (!WideFromUtf8(item->path, &wide) || wide.empty()) return;
  for (wchar_t& c : wide) {
    if (c == L'/') c = L'\\';
  }
  DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (n == 0) return;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(wide.c_str(), n, &full[0], nullptr);
  if (n == 0 || n >= full.size()) return;
  full.resize(n);
  if (full.compare(0, 4, L"\\\\?\\") == 0) {
    item->wide_path = L"\\??\\" + full.substr(4);
  } else if (full.compare(0, 4, L"\\\\.\\") == 0) {
    return;  // a device: nothing to remove or cut
  } else if (full.compare(0, 2, L"\\\\") == 0) {
    item->wide_path = L"\\??\\UNC\\" + full.substr(2);
  } else {
    item->wide_path = L"\\??\\" + full;
  }
}

bool UndoItemNow(const InFlightItem& item) {
  HANDLE file = nullptr;
  NtIoStatus io = {};
  if (item.kind == UndoKind::kRemove) {
    // A file that another handle holds open without delete sharing (the module's, in a stopped
    // thread) cannot be removed: it stays, and the next run removes it as stale.
    NtStatus opened = OpenByName(item.wide_path, DELETE, &file);
    if (opened == kNameNotFound || opened == kPathNotFound || opened == kDeletePending) {
      return true;
    }
    if (opened < 0) return false;
    BOOLEAN remove = TRUE;
    NtStatus removed =
        g_set_information_file(file, &io, &remove, sizeof(remove), kFileDispositionInformation);
    g_close(file);
    return removed >= 0;
  }
  if (OpenByName(item.wide_path, FILE_WRITE_DATA, &file) < 0) return false;
  LARGE_INTEGER end;
  end.QuadPart = static_cast<LONGLONG>(item.size);
  NtStatus cut = g_set_information_file(file, &io, &end, sizeof(end), kFileEndOfFileInformation);
  g_close(file);
  return cut >= 0;
}
