// Runs the built raro-rev as a process, as a person or a script does, and keeps what it printed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace raro_test {

struct ToolRun {
  int status = -1;      // the exit status; 128 + N when signal N ended the process
  std::string out;      // standard output
  std::string err;      // standard error
};

// Runs raro-rev with `args` (no shell between), standard input /dev/null, in the current folder.
ToolRun RunTool(const std::vector<std::string>& args);

// A raro-rev started and not yet waited for. Owns the files its output goes to.
struct ToolProcess {
  intptr_t id = -1;
  std::string folder;  // holds the captured output; removed by FinishTool
};

// Starts raro-rev with `args` as RunTool does and returns at once. With `memory_limit` not 0 the
// process may map at most that many bytes (only where MemoryLimitSupported()).
ToolProcess StartTool(const std::vector<std::string>& args, uint64_t memory_limit = 0);

// Waits for a started raro-rev to end and returns what it did.
ToolRun FinishTool(ToolProcess* process);

// Whether StartTool can hold the tool to a memory limit on this platform and build (not under
// AddressSanitizer, which maps far more than it uses).
bool MemoryLimitSupported();

// Where the tool, the module and the committed examples are.
std::string ToolPath();
std::string ModulePath();
std::string ExamplesDir();
// The gate module (tests/tool/gate_module.cpp).
std::string GateModulePath();

// The lines of `text`, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace raro_test
