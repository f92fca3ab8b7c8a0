// Starts the built raro-rev.exe, and the other programs the tests run, with CreateProcessW; the
// tool from the folder of this test program, where the build puts it beside Raro_REV.dll and a
// copy of the examples.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/TestSupport.h"
#include "tests/tool/ToolRunner.h"

namespace fs = std::filesystem;

namespace raro_test {
namespace {

// The tools this test program starts keep their lock files in a folder of its own. A lock is
// named after a file's volume and index, and under Wine the index is the Unix inode, which a file
// removed under a held lock (an index replaced by its new one) gives to the next new file at
// once: tests running side by side would then meet each other's locks. On Windows itself the
// index of a removed file is not given again so soon.
struct OwnLockFolder {
  fs::path folder;
  OwnLockFolder() {
    std::error_code ec;
    folder = fs::temp_directory_path(ec) / ("raro-rev-test-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder, ec);
    if (!ec) SetEnvironmentVariableW(L"LOCALAPPDATA", folder.wstring().c_str());
  }
  ~OwnLockFolder() {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
} g_own_lock_folder;

fs::path ProgramFolder() {
  wchar_t self[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  return fs::path(std::wstring(self, n)).parent_path();
}

// One argument as CommandLineToArgvW and the C runtime split it back: quoted, with the
// backslashes before a quote (and before the closing quote) doubled.
void AppendQuoted(const std::wstring& arg, std::wstring* line) {
  line->push_back(L'"');
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, L'\\');
    backslashes = 0;
    line->push_back(c);
  }
  line->append(backslashes * 2, L'\\');
  line->push_back(L'"');
}

HANDLE InheritableFile(const fs::path& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Whether this program has a console of its own, on which StartToolOnConsole starts the tool.
bool g_console_made = false;

// This program lets Ctrl-C and Ctrl-Break pass: they are meant for the tool on its console.
BOOL WINAPI LetConsoleEventPass(DWORD event) {
  return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
}

// A console made for this program, its standard handles kept. The one it started with is left:
// under Wine with no terminal that one takes no control events (GenerateConsoleCtrlEvent fails
// with ERROR_INVALID_ACCESS on it).
void MakeConsole() {
  if (g_console_made) return;
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  HANDLE kept[3];
  for (int k = 0; k < 3; ++k) kept[k] = GetStdHandle(streams[k]);
  FreeConsole();
  if (!AllocConsole()) {
    throw std::runtime_error("cannot make a console: error " + std::to_string(GetLastError()));
  }
  for (int k = 0; k < 3; ++k) SetStdHandle(streams[k], kept[k]);
  static bool let_pass = SetConsoleCtrlHandler(LetConsoleEventPass, TRUE) != FALSE;
  (void)let_pass;
  g_console_made = true;
}

}  // namespace

ToolProcess StartToolOnConsole(const std::vector<std::string>& args) {
  MakeConsole();
  // Started with no creation flags, the tool shares this program's console and process group.
  return StartTool(args);
}

bool SendConsoleEvent(ConsoleEvent event, std::string* why_not) {
  if (!g_console_made) {
    *why_not = "no tool was started on a console of this program's";
    return false;
  }
  if (event == ConsoleEvent::kClose) {
    // As a person closes the console's window; this program leaves the console first, so that
    // it is not closed with it.
    HWND window = GetConsoleWindow();
    if (window == nullptr) {
      *why_not = "the console has no window to close (GetConsoleWindow gives none)";
      return false;
    }
    FreeConsole();
    g_console_made = false;
    if (!PostMessageW(window, WM_CLOSE, 0, 0)) {
      *why_not = "PostMessageW(WM_CLOSE) to the console's window fails: error " +
                 std::to_string(GetLastError());
      return false;
    }
    return true;
  }
  bool ctrl_c = event == ConsoleEvent::kCtrlC;
  // To every program on the console (group 0): a process group of its own would have the tool
  // start with Ctrl-C ignored.
  if (!GenerateConsoleCtrlEvent(ctrl_c ? CTRL_C_EVENT : CTRL_BREAK_EVENT, 0)) {
    *why_not = std::string("GenerateConsoleCtrlEvent(") +
               (ctrl_c ? "CTRL_C_EVENT" : "CTRL_BREAK_EVENT") + ", 0) fails on this system: error " +
               std::to_string(GetLastError());
    return false;
  }
  return true;
}

std::string ToolPath() { return (ProgramFolder() / "raro-rev.exe").u8string(); }
std::string ModulePath() { return (ProgramFolder() / "Raro_REV.dll").u8string(); }
std::string GateModulePath() { return (ProgramFolder() / "raro_gate_module.dll").u8string(); }
bool MemoryLimitSupported() { return false; }
std::string ExamplesDir() { return (ProgramFolder() / "examples").u8string(); }
bool ToolRunsOnWindows() { return true; }
unsigned ToolAnsiCodePage() { return GetACP(); }
std::string AsToolPrintsIt(std::string name) { return name; }

ToolProcess StartProgram(const std::vector<std::string>& argv, const std::string& input,
                         uint64_t /*memory_limit*/) {
  static std::atomic<unsigned> runs{0};
  ToolProcess process;
  fs::path folder = fs::temp_directory_path() /
                    ("raro-tool-run-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(runs++));
  fs::create_directories(folder);
  process.folder = folder.u8string();
  std::wstring line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line.push_back(L' ');
    AppendQuoted(fs::u8path(arg).wstring(), &line);
  }

  HANDLE in = InheritableFile(input.empty() ? fs::path(L"NUL") : fs::u8path(input), GENERIC_READ,
                              OPEN_EXISTING);
  HANDLE out = InheritableFile(folder / "out", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = InheritableFile(folder / "err", GENERIC_WRITE, CREATE_ALWAYS);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open the standard streams of " + argv.front());
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION started_process = {};
  // No application name: the first word of the line names the program, and one without a
  // folder is looked up as the system looks up commands.
  BOOL started = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                &startup, &started_process);
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) return process;
  CloseHandle(started_process.hThread);
  process.id = reinterpret_cast<intptr_t>(started_process.hProcess);
  return process;
}

ToolRun FinishTool(ToolProcess* process) {
  DWORD code = 127;
  if (process->id != -1) {
    HANDLE handle = reinterpret_cast<HANDLE>(process->id);
    WaitForSingleObject(handle, INFINITE);
    GetExitCodeProcess(handle, &code);
    CloseHandle(handle);
  }
  fs::path folder = fs::u8path(process->folder);
  ToolRun run;
  run.status = static_cast<int>(code);
  run.out = WithoutCarriageReturns(ReadBytes((folder / "out").string()));
  run.err = WithoutCarriageReturns(ReadBytes((folder / "err").string()));
  std::error_code ec;
  fs::remove_all(folder, ec);
  process->id = -1;
  return run;
}

}  // namespace raro_test
