// Starts the built raro-rev.exe, and the other programs the tests run, with CreateProcessW; the
// tool from the folder of this test program, where the build puts it beside Raro_REV.dll and a
// copy of the examples. Under Wine the Linux programs the tests hold the tool's files against
// (gettext's, translate-toolkit's, mount) run through the Linux shell.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <cctype>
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

// Wine's own exports of kernel32, which map Windows paths to Unix ones and back (the result on
// the process heap, in the Unix character set on the way out). Null on Windows itself.
using UnixFileNameOf = char*(__cdecl*)(const wchar_t* dos_name);
using DosFileNameOf = wchar_t*(__cdecl*)(const char* unix_name);
template <typename Function>
Function WineExport(const char* name) {
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}
UnixFileNameOf WineUnixFileName() {
  static UnixFileNameOf function = WineExport<UnixFileNameOf>("wine_get_unix_file_name");
  return function;
}
DosFileNameOf WineDosFileName() {
  static DosFileNameOf function = WineExport<DosFileNameOf>("wine_get_dos_file_name");
  return function;
}

// The Unix path of the Windows path `path` (UTF-8), or empty when Wine has none for it.
std::string UnixPathOf(const std::string& path) {
  char* unix_name = WineUnixFileName()(fs::u8path(path).wstring().c_str());
  if (unix_name == nullptr) return "";
  std::string name = unix_name;
  HeapFree(GetProcessHeap(), 0, unix_name);
  return name;
}

// "C:\..." or "C:/...": an argument the Linux program is given as its Unix path.
bool IsDrivePath(const std::string& arg) {
  return arg.size() >= 3 && std::isalpha(static_cast<unsigned char>(arg[0])) && arg[1] == ':' &&
         (arg[2] == '\\' || arg[2] == '/');
}

// Whether `name` is a program of the Linux machine under Wine: no folder in it, and no Windows
// program of that name on the search path.
bool IsLinuxProgram(const std::string& name) {
  if (WineUnixFileName() == nullptr || WineDosFileName() == nullptr) return false;
  if (name.find_first_of("\\/:") != std::string::npos) return false;
  return SearchPathW(nullptr, fs::u8path(name).wstring().c_str(), L".exe", 0, nullptr,
                     nullptr) == 0;
}

// The shell's part: the program with its standard streams on the files, then its status into a
// file that is renamed into place, so that the status file is whole once its name shows. The
// locale is the plain one of a Linux run (gettext then speaks English), not the test's Chinese
// one, and the Windows temporary folders are no folders there.
const char kLinuxRunScript[] =
    "in=$1 out=$2 err=$3 status=$4; shift 4; unset LOCPATH TEMP TMP; LC_ALL=C.UTF-8; "
    "export LC_ALL; \"$@\" <\"$in\" >\"$out\" 2>\"$err\"; echo $? >\"$status.part\" && "
    "mv \"$status.part\" \"$status\"";

// Starts the Linux program argv[0] through /bin/sh, its standard output into `output` (empty:
// into `folder`), its standard error and status in `folder`. False when the shell cannot be
// started.
bool StartLinuxProgram(const std::vector<std::string>& argv, const std::string& input,
                       const std::string& output, const fs::path& folder) {
  wchar_t* shell = WineDosFileName()("/bin/sh");
  if (shell == nullptr) return false;
  std::wstring shell_path = shell;
  HeapFree(GetProcessHeap(), 0, shell);
  std::vector<std::string> words = {"sh", "-c", kLinuxRunScript, "sh"};
  words.push_back(input.empty() ? "/dev/null" : UnixPathOf(input));
  words.push_back(UnixPathOf(output.empty() ? (folder / "out").u8string() : output));
  for (const fs::path& file : {folder / "err", folder / "status"}) {
    words.push_back(UnixPathOf(file.u8string()));
  }
  for (size_t stream = 4; stream < words.size(); ++stream) {
    if (words[stream].empty()) return false;
  }
  for (const std::string& arg : argv) {
    words.push_back(IsDrivePath(arg) ? UnixPathOf(arg) : arg);
    if (words.back().empty() && !arg.empty()) return false;
  }
  std::wstring line;
  for (const std::string& word : words) {
    if (!line.empty()) line.push_back(L' ');
    AppendQuoted(fs::u8path(word).wstring(), &line);
  }
  // The shell's own streams are the null device: nothing of it holds this program's output.
  HANDLE null_in = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE null_out = InheritableFile(L"NUL", GENERIC_WRITE, OPEN_EXISTING);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = null_in;
  startup.hStdOutput = null_out;
  startup.hStdError = null_out;
  PROCESS_INFORMATION started = {};
  BOOL ok = CreateProcessW(shell_path.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                           nullptr, &startup, &started);
  CloseHandle(null_in);
  CloseHandle(null_out);
  if (!ok) return false;
  // Handles of no use: Wine's process handle of a Linux program neither waits nor tells its
  // status.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return true;
}

// The status the shell wrote into `folder` when the Linux program ended. A program still running
// after five minutes (the test's own timeout) is given up with 124, as timeout(1) gives.
int AwaitLinuxStatus(const fs::path& folder, std::string* why_not) {
  const fs::path status = folder / "status";
  const ULONGLONG give_up = GetTickCount64() + 5 * 60 * 1000;
  while (GetFileAttributesW(status.c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount64() > give_up) {
      *why_not = "the Linux program gave no status in five minutes\n";
      return 124;
    }
    Sleep(2);
  }
  const std::string text = ReadBytes(status.string());
  try {
    return std::stoi(text);
  } catch (const std::exception&) {
    *why_not = "the Linux shell wrote no status: '" + text + "'\n";
    return 127;
  }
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

std::string ToolShellCommand(const std::string& folder) {
  auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  auto variable = [](const wchar_t* name) {
    wchar_t value[4096];
    DWORD n = GetEnvironmentVariableW(name, value, 4096);
    return n == 0 || n >= 4096 ? std::string() : fs::path(std::wstring(value, n)).u8string();
  };
  // The prefix this program runs in: its drive C: is the prefix's drive_c.
  std::string prefix = variable(L"WINEPREFIX");
  if (prefix.empty()) {
    fs::path drive_c = fs::u8path(UnixPathOf("C:\\"));
    std::error_code ec;
    fs::path real = fs::canonical(drive_c, ec);
    prefix = (ec ? drive_c : real).parent_path().generic_u8string();
  }
  std::string script = "WINEPREFIX=" + quoted(prefix) + " WINEDEBUG=-all WINEDLLOVERRIDES=" +
                       quoted("mscoree,mshtml=");
  for (const wchar_t* name : {L"LOCPATH", L"LC_ALL"}) {
    std::string value = variable(name);
    if (!value.empty()) script += " " + fs::path(name).u8string() + "=" + quoted(value);
  }
  script += "\nexport WINEPREFIX WINEDEBUG WINEDLLOVERRIDES LOCPATH LC_ALL\n"
            "n=$#\n"
            "while [ \"$n\" -gt 0 ]; do\n"
            "  a=$1; shift; case $a in /*) a=Z:$a ;; esac; set -- \"$@\" \"$a\"; n=$((n - 1))\n"
            "done\n"
            "exec wine " + quoted(ToolPath()) + " \"$@\"\n";
  std::string path = (fs::u8path(folder) / "raro-rev.sh").u8string();
  WriteBytes(path, script);
  return "sh " + quoted(UnixPathOf(path));
}
unsigned ToolAnsiCodePage() { return GetACP(); }
std::string AsToolPrintsIt(std::string name) { return name; }

namespace {

// StartProgram, with standard output `given_out` (which stays open) where it is not null.
ToolProcess Start(const std::vector<std::string>& argv, const std::string& input,
                  const std::string& output, HANDLE given_out) {
  static std::atomic<unsigned> runs{0};
  ToolProcess process;
  fs::path folder = fs::temp_directory_path() /
                    ("raro-tool-run-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(runs++));
  fs::create_directories(folder);
  process.folder = folder.u8string();
  if (IsLinuxProgram(argv.front())) {
    process.linux_program = true;
    if (StartLinuxProgram(argv, input, output, folder)) process.id = 0;
    return process;
  }
  std::wstring line;
  for (const std::string& arg : argv) {
    if (!line.empty()) line.push_back(L' ');
    AppendQuoted(fs::u8path(arg).wstring(), &line);
  }

  HANDLE in = InheritableFile(input.empty() ? fs::path(L"NUL") : fs::u8path(input), GENERIC_READ,
                              OPEN_EXISTING);
  HANDLE out = given_out != nullptr
                   ? given_out
                   : InheritableFile(output.empty() ? folder / "out" : fs::u8path(output),
                                     GENERIC_WRITE, CREATE_ALWAYS);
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
  if (given_out == nullptr) CloseHandle(out);
  CloseHandle(err);
  if (!started) return process;
  CloseHandle(started_process.hThread);
  process.id = reinterpret_cast<intptr_t>(started_process.hProcess);
  return process;
}

}  // namespace

ToolProcess StartProgram(const std::vector<std::string>& argv, const std::string& input,
                         uint64_t /*memory_limit*/, const std::string& output) {
  return Start(argv, input, output, nullptr);
}

ToolProcess StartToolIntoPipe(const std::vector<std::string>& args) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) {
    throw std::runtime_error("CreatePipe failed: error " + std::to_string(GetLastError()));
  }
  // The tool inherits the write end only: once this program closes the read end, no reader is
  // left.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  std::vector<std::string> argv = {ToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  ToolProcess process = Start(argv, "", "", write_end);
  CloseHandle(write_end);
  process.pipe = reinterpret_cast<intptr_t>(read_end);
  return process;
}

std::string ReadLinesFromPipe(ToolProcess* process, size_t lines) {
  std::string text;
  char c;
  DWORD got = 0;
  while (lines > 0 &&
         ReadFile(reinterpret_cast<HANDLE>(process->pipe), &c, 1, &got, nullptr) && got == 1) {
    text.push_back(c);
    if (c == '\n') --lines;
  }
  return WithoutCarriageReturns(text);
}

void ClosePipe(ToolProcess* process) {
  if (process->pipe == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(process->pipe));
  process->pipe = -1;
}

bool KillProgram(const ToolProcess& process) {
  if (process.linux_program || process.id == -1) return false;
  return TerminateProcess(reinterpret_cast<HANDLE>(process.id), 128 + 9) != FALSE;
}

ToolRun FinishTool(ToolProcess* process) {
  ClosePipe(process);
  fs::path folder = fs::u8path(process->folder);
  if (process->linux_program) {
    ToolRun run;
    std::string why_not;
    run.status = process->id == -1 ? 127 : AwaitLinuxStatus(folder, &why_not);
    run.out = ReadBytes((folder / "out").string());
    run.err = ReadBytes((folder / "err").string()) + why_not;
    std::error_code ec;
    fs::remove_all(folder, ec);
    process->id = -1;
    return run;
  }
  DWORD code = 127;
  if (process->id != -1) {
    HANDLE handle = reinterpret_cast<HANDLE>(process->id);
    WaitForSingleObject(handle, INFINITE);
    GetExitCodeProcess(handle, &code);
    CloseHandle(handle);
  }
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
