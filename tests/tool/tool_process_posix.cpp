// Starts the built raro-rev, and the other programs the tests run, with fork and exec.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "tests/TestSupport.h"
#include "tests/tool/ToolRunner.h"

namespace raro_test {

// Each start makes a fresh temporary folder, forks, and in the child redirects the standard
// streams before exec; the returned ToolProcess carries the child's id, that folder and, for a
// piped run, the read end. FinishTool must follow each start once: it reaps the child, collects
// the captured text and deletes the folder. Reading from the pipe or killing the child belongs
// between the two.
std::string ToolPath() { return RARO_TOOL_PATH; }
std::string ModulePath() { return RARO_MODULE_PATH; }
std::string GateModulePath() { return RARO_GATE_MODULE_PATH; }
std::string ExamplesDir() { return std::string(RARO_SOURCE_DIR) + "/examples"; }
bool ToolRunsOnWindows() { return false; }
std::string ToolShellCommand(const std::string&) { return "'" + ToolPath() + "'"; }
unsigned ToolAnsiCodePage() { return 0; }

// AddressSanitizer reserves a huge range of address space, so a program built with it could not
// start under RLIMIT_AS.
bool MemoryLimitSupported() {
#if defined(__SANITIZE_ADDRESS__)
  return false;
#else
  return true;
#endif
}

std::string AsToolPrintsIt(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

namespace {

// StartProgram, with standard output `out_fd` instead of a file where it is not -1.
ToolProcess Start(const std::vector<std::string>& argv_in, const std::string& input,
                  uint64_t memory_limit, const std::string& output, int out_fd) {
  ToolProcess process;
  std::string folder = (std::filesystem::temp_directory_path() / "raro-tool-run-XXXXXX").string();
  if (mkdtemp(&folder[0]) == nullptr) throw std::runtime_error("mkdtemp failed");
  process.folder = folder;
  std::string in_path = input.empty() ? "/dev/null" : input;
  std::string out_path = output.empty() ? folder + "/out" : output;
  std::string err_path = folder + "/err";
  // execvp wants mutable, null-terminated pointers, so they point into this copy, which must stay
  // alive and unresized until exec.
  std::vector<std::string> argv_strings = argv_in;
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open(in_path.c_str(), O_RDONLY);
    int out = out_fd != -1 ? out_fd : open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    // The duplicate does not inherit close-on-exec, so a pipe's write end survives exec as
    // descriptor 1 alone.
    dup2(out, 1);
    dup2(err, 2);
    if (memory_limit != 0) {
      struct rlimit limit = {static_cast<rlim_t>(memory_limit), static_cast<rlim_t>(memory_limit)};
      if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
    }
    execvp(argv[0], argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the parent. A failed setup thus
    // shows up as status 125, 126 or 127.
    _exit(127);
  }
  process.id = pid;
  return process;
}

}  // namespace

ToolProcess StartProgram(const std::vector<std::string>& argv, const std::string& input,
                         uint64_t memory_limit, const std::string& output) {
  return Start(argv, input, memory_limit, output, -1);
}

ToolProcess StartToolIntoPipe(const std::vector<std::string>& args) {
  // Both ends closed on exec: the tool gets the write end as its standard output only, so that
  // once this program closes the read end no reader is left.
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  std::vector<std::string> argv = {ToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  ToolProcess process = Start(argv, "", 0, "", ends[1]);
  // While the parent held a write end, reading would never reach end of file.
  close(ends[1]);
  process.pipe = ends[0];
  return process;
}

std::string ReadLinesFromPipe(ToolProcess* process, size_t lines) {
  std::string text;
  char c;
  // Reading single bytes leaves later output in the pipe: for 2 lines of "a\nb\nc" it returns
  // "a\nb\n". End of file or an error returns what came so far.
  while (lines > 0 && read(static_cast<int>(process->pipe), &c, 1) == 1) {
    text.push_back(c);
    if (c == '\n') --lines;
  }
  return text;
}

void ClosePipe(ToolProcess* process) {
  if (process->pipe == -1) return;
  close(static_cast<int>(process->pipe));
  process->pipe = -1;
}

bool KillProgram(const ToolProcess& process) {
  // kill treats zero and negative ids as process groups or every process, hence the check.
  return process.id > 0 && kill(static_cast<pid_t>(process.id), SIGKILL) == 0;
}

ToolRun FinishTool(ToolProcess* process) {
  // Closed before the wait, since a child blocked on a full pipe would otherwise never end.
  ClosePipe(process);
  int wstatus = 0;
  while (waitpid(static_cast<pid_t>(process->id), &wstatus, 0) < 0) {
  }
  ToolRun run;
  // A signal death follows the shell's convention: SIGKILL, 9, gives 137.
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.out = ReadBytes(process->folder + "/out");
  run.err = ReadBytes(process->folder + "/err");
  std::error_code ec;
  std::filesystem::remove_all(process->folder, ec);
  process->id = -1;
  return run;
}

}  // namespace raro_test
