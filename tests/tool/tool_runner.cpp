// What the tool's tests share on every system; starting a program is tool_process_posix.cpp and
// tool_process_win32.cpp.
#include "tests/tool/ToolRunner.h"

#include <filesystem>
#include <map>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace raro_test {

// Splits at '\n' with getline, so a final newline ends the last line and does not start another:
// "a\nb\n" gives two lines, "" gives none, and a blank line in between stays as an empty string.
// The tests' line counts rest on this.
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
    // Drops a '\r' just when '\n' follows it; a lone '\r', also as the last byte, is kept, so
    // "a\r\nb\r" becomes "a\nb\r".
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') continue;
    out += text[at];
  }
  return out;
}

}  // namespace raro_test

namespace raro_test {

ToolProcess StartTool(const std::vector<std::string>& args, uint64_t memory_limit) {
  std::vector<std::string> argv = {ToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return StartProgram(argv, "", memory_limit);
}

ToolRun RunProgram(const std::vector<std::string>& argv, const std::string& input) {
  ToolProcess process = StartProgram(argv, input);
  return FinishTool(&process);
}

ToolRun RunToolWithInput(const std::vector<std::string>& args, const std::string& input) {
  std::vector<std::string> argv = {ToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv, input);
}

ToolRun RunTool(const std::vector<std::string>& args) { return RunToolWithInput(args, ""); }

ToolRun RunToolWithOutput(const std::vector<std::string>& args, const std::string& output) {
  std::vector<std::string> argv = {ToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  ToolProcess process = StartProgram(argv, "", 0, output);
  return FinishTool(&process);
}

std::string ProgramsMissing(const std::vector<std::string>& programs, const std::string& packages) {
  // Kept for the life of the test program, so a program asked about by several tests is started
  // once.
  static std::map<std::string, bool> runs;
  for (const std::string& program : programs) {
    auto known = runs.find(program);
    if (known == runs.end()) {
      // pocount is asked for its help instead of its version; exit status 0 counts as present, any
      // other as missing.
      const char* ask = program == "pocount" ? "--help" : "--version";
      known = runs.emplace(program, RunProgram({program, ask}).status == 0).first;
    }
    if (!known->second) return "needs " + program + " (" + packages + ")";
  }
  return "";
}

namespace {

std::string EnvironmentValue(const std::string& name) {
#ifdef _WIN32
  std::vector<wchar_t> value(32768);
  const DWORD n = GetEnvironmentVariableW(std::filesystem::u8path(name).wstring().c_str(),
                                          value.data(), static_cast<DWORD>(value.size()));
  // A count of 0 covers unset and empty alike; a count not below the buffer's size means the value
  // did not fit. Both read as "".
  if (n == 0 || n >= value.size()) return "";
  return std::filesystem::path(std::wstring(value.data(), n)).u8string();
#else
  const char* value = getenv(name.c_str());
  return value == nullptr ? std::string() : value;
#endif
}

// An empty value removes the variable. EnvironmentValue gives "" for an unset one, so saving and
// restoring leaves it unset again.
void SetEnvironmentValue(const std::string& name, const std::string& value) {
#ifdef _WIN32
  const std::wstring wide = std::filesystem::u8path(value).wstring();
  SetEnvironmentVariableW(std::filesystem::u8path(name).wstring().c_str(),
                          value.empty() ? nullptr : wide.c_str());
#else
  if (value.empty()) {
    unsetenv(name.c_str());
  } else {
    setenv(name.c_str(), value.c_str(), 1);
  }
#endif
}

}  // namespace

ScopedEnvironment::ScopedEnvironment(const std::map<std::string, std::string>& values) {
  for (const auto& [name, value] : values) {
    // The old value is read before the new one is set; the map holds a name once, so no saved
    // value is one of ours.
    saved_.emplace_back(name, EnvironmentValue(name));
    SetEnvironmentValue(name, value);
  }
}

ScopedEnvironment::~ScopedEnvironment() {
  for (const auto& [name, value] : saved_) SetEnvironmentValue(name, value);
}

}  // namespace raro_test
