// Starts the built raro-rev with fork and exec.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/TestSupport.h"
#include "tests/tool/ToolRunner.h"

namespace raro_test {

std::string ToolPath() { return RARO_TOOL_PATH; }
std::string ExamplesDir() { return std::string(RARO_SOURCE_DIR) + "/examples"; }
bool ToolRunsOnWindows() { return false; }
unsigned ToolAnsiCodePage() { return 0; }

std::string AsToolPrintsIt(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

ToolRun RunTool(const std::vector<std::string>& args) {
  TempDir capture;
  std::string out_path = capture.Path("out");
  std::string err_path = capture.Path("err");
  std::vector<std::string> argv_strings = {ToolPath()};
  argv_strings.insert(argv_strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : argv_strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = open("/dev/null", O_RDONLY);
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  ToolRun run;
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.out = ReadBytes(out_path);
  run.err = ReadBytes(err_path);
  return run;
}

}  // namespace raro_test
