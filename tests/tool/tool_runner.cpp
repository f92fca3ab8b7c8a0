// What the tool's tests share on every system; starting the tool is tool_process_posix.cpp and
// tool_process_win32.cpp.
#include "tests/tool/ToolRunner.h"

#include <sstream>

namespace raro_test {

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

std::string WithoutCarriageReturns(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size(); ++at) {
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    out += text[at];
  }
  return out;
}

}  // namespace raro_test

namespace raro_test {

ToolRun RunTool(const std::vector<std::string>& args) {
  ToolProcess process = StartTool(args);
  return FinishTool(&process);
}

}  // namespace raro_test
