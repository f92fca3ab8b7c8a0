// Starts the built raro-rev.exe with CreateProcessW, from the folder of this test program, where
// the build puts it beside Raro_REV.dll and a copy of the examples.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "tests/TestSupport.h"
#include "tests/tool/ToolRunner.h"

namespace fs = std::filesystem;

namespace raro_test {
namespace {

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

}  // namespace

std::string ToolPath() { return (ProgramFolder() / "raro-rev.exe").u8string(); }
std::string ModulePath() { return (ProgramFolder() / "Raro_REV.dll").u8string(); }
std::string GateModulePath() { return (ProgramFolder() / "raro_gate_module.dll").u8string(); }
bool MemoryLimitSupported() { return false; }
std::string ExamplesDir() { return (ProgramFolder() / "examples").u8string(); }
bool ToolRunsOnWindows() { return true; }
unsigned ToolAnsiCodePage() { return GetACP(); }
std::string AsToolPrintsIt(std::string name) { return name; }

ToolProcess StartTool(const std::vector<std::string>& args, uint64_t /*memory_limit*/) {
  static std::atomic<unsigned> runs{0};
  ToolProcess process;
  fs::path folder = fs::temp_directory_path() /
                    ("raro-tool-run-" + std::to_string(GetCurrentProcessId()) + "-" +
                     std::to_string(runs++));
  fs::create_directories(folder);
  process.folder = folder.u8string();
  fs::path tool = fs::u8path(ToolPath());
  std::wstring line;
  AppendQuoted(tool.wstring(), &line);
  for (const std::string& arg : args) {
    line.push_back(L' ');
    AppendQuoted(fs::u8path(arg).wstring(), &line);
  }

  HANDLE in = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = InheritableFile(folder / "out", GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = InheritableFile(folder / "err", GENERIC_WRITE, CREATE_ALWAYS);
  if (in == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot open the tool's standard streams");
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in;
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION started_process = {};
  BOOL started = CreateProcessW(tool.c_str(), &line[0], nullptr, nullptr, TRUE, 0, nullptr,
                                nullptr, &startup, &started_process);
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
  if (!started) throw std::runtime_error("cannot start " + ToolPath());
  CloseHandle(started_process.hThread);
  process.id = reinterpret_cast<intptr_t>(started_process.hProcess);
  return process;
}

ToolRun FinishTool(ToolProcess* process) {
  HANDLE handle = reinterpret_cast<HANDLE>(process->id);
  WaitForSingleObject(handle, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(handle, &code);
  CloseHandle(handle);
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
