// Runs the built raro-rev as a process, as a person or a script does, and keeps what it printed.
#pragma once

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

// Runs raro-rev with `args` and standard input read from the file `input`.
ToolRun RunToolWithInput(const std::vector<std::string>& args, const std::string& input);

// Runs the program argv[0] (looked up on PATH when it has no '/') with the rest as arguments,
// standard input from the file `input`. Status 127 when it cannot be started.
ToolRun RunProgram(const std::vector<std::string>& argv, const std::string& input = "/dev/null");

// Where the tool, the module and the committed examples are.
std::string ToolPath();
std::string ModulePath();
std::string ExamplesDir();

// The lines of `text`, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

}  // namespace raro_test
