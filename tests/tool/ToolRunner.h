// Runs the built raro-rev as a process, as a person or a script does, and keeps what it printed.
// On Windows (under Wine) the test program and the tool are both Windows programs.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace raro_test {

struct ToolRun {
  int status = -1;      // the exit status; 128 + N when signal N ended the process
  std::string out;      // standard output, CR LF read as LF
  std::string err;      // standard error, CR LF read as LF
};

// Runs raro-rev with `args` (no shell between; on Windows each argument quoted so that the
// tool's command-line split gives it back as it is), standard input the null device, in the
// current folder.
ToolRun RunTool(const std::vector<std::string>& args);

// Runs raro-rev with `args` as RunTool does, standard input read from the file `input`.
ToolRun RunToolWithInput(const std::vector<std::string>& args, const std::string& input);

// Runs raro-rev with `args` as RunTool does, standard output written to the file `output` (see
// StartProgram); out is empty.
ToolRun RunToolWithOutput(const std::vector<std::string>& args, const std::string& output);

// Runs the program argv[0] (looked up on the search path when it names no folder) with the rest
// as its arguments, as RunTool runs raro-rev, standard input read from the file `input` (empty:
// the null device). Status 127 when it cannot be started.
//
// Under Wine a name without a folder that is no Windows program on the search path (no NAME.exe
// there) is a program of the Linux machine, such as gettext's msgfmt or mount: it runs through
// /bin/sh with every argument that is a drive path ("C:\...") given as its Unix path, in the
// C.UTF-8 locale, and this program waits for the status the shell writes when it ends (a Linux
// process started by a Windows one is no child that can be waited for). Its output is kept as it
// wrote it. On Windows without Wine such a program cannot be started (status 127).
ToolRun RunProgram(const std::vector<std::string>& argv, const std::string& input = "");

// Environment variables set for the scope (an empty value unsets one), and put back as they were
// after it; the programs the tests start inherit them. Values are UTF-8 (on Windows set through
// the wide calls, so that a path the ANSI code page cannot hold passes).
class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(const std::map<std::string, std::string>& values);
  ~ScopedEnvironment();
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> saved_;
};

// Why one of the Linux programs `programs` cannot run here (under Wine they are started through
// the Linux shell), as "needs PROGRAM (PACKAGES)", or empty. Each program is tried once a run,
// with --version (pocount, which has none, with --help).
std::string ProgramsMissing(const std::vector<std::string>& programs, const std::string& packages);

// Skips the rest of the test where `missing` (a ProgramsMissing answer) is not empty; what came
// before has run.
#define SKIP_REST_IF_MISSING(missing_expression)      \
  do {                                                \
    const std::string missing = (missing_expression); \
    if (!missing.empty()) GTEST_SKIP() << missing;    \
  } while (0)

// A program started and not yet waited for. Owns the files its output goes to.
struct ToolProcess {
  intptr_t id = -1;    // the process (its id here, its handle on Windows); -1 when none started
  std::string folder;  // holds the captured output; removed by FinishTool
  bool linux_program = false;  // under Wine: a Linux program, whose end is the status in folder
  intptr_t pipe = -1;  // StartToolIntoPipe: the read end (a descriptor; a handle on Windows)
};

// Starts the program as RunProgram does and returns at once. With `memory_limit` not 0 the
// process may map at most that many bytes (only where MemoryLimitSupported()). With `output` not
// empty its standard output is that file (emptied or made; a device such as /dev/full as it is),
// and what FinishTool gives as out is empty.
ToolProcess StartProgram(const std::vector<std::string>& argv, const std::string& input,
                         uint64_t memory_limit = 0, const std::string& output = "");

// Starts raro-rev with `args` as RunTool does and returns at once; `memory_limit` as for
// StartProgram.
ToolProcess StartTool(const std::vector<std::string>& args, uint64_t memory_limit = 0);

// Starts raro-rev with `args` as StartTool does, its standard output the write end of a pipe
// whose read end only this program holds (in process.pipe).
ToolProcess StartToolIntoPipe(const std::vector<std::string>& args);

// Reads the tool's standard output from its pipe until `lines` lines have come, or the pipe
// ends; returns them, CR LF read as LF.
std::string ReadLinesFromPipe(ToolProcess* process, size_t lines);

// Closes the read end of the tool's pipe, as a reader that has read enough does (`| head`): the
// tool's next write to it fails.
void ClosePipe(ToolProcess* process);

// Waits for a started program to end and returns what it did (status 127 when it never
// started); a pipe still open is closed first.
ToolRun FinishTool(ToolProcess* process);

// Ends a started program at once, with nothing of its own run: SIGKILL, or on Windows
// TerminateProcess with the status 128 + 9 that FinishTool then gives on both. False when it
// cannot (a Linux program under Wine, or one that has ended and been waited for).
bool KillProgram(const ToolProcess& process);

// Whether StartTool can hold the tool to a memory limit on this system and build: not on
// Windows, and not under AddressSanitizer, which maps far more than it uses.
bool MemoryLimitSupported();

#ifdef _WIN32
// The console events a person sends a Windows program: Ctrl-C, Ctrl-Break, closing its console.
enum class ConsoleEvent { kCtrlC, kCtrlBreak, kClose };

// Starts raro-rev with `args` as StartTool does, on a console shared with this program (made on
// the first call), so that SendConsoleEvent reaches it.
ToolProcess StartToolOnConsole(const std::vector<std::string>& args);

// Sends `event` to every program on that console; this program takes Ctrl-C and Ctrl-Break
// without ending, and leaves the console before closing it. False, with the reason in *why_not,
// when the system cannot deliver it.
bool SendConsoleEvent(ConsoleEvent event, std::string* why_not);
#endif

// Where the tool, the module, the gate module (tests/tool/gate_module.cpp) and the committed
// examples are.
std::string ToolPath();
std::string ModulePath();
std::string GateModulePath();
std::string ExamplesDir();

// True where the tool under test is the Windows one.
bool ToolRunsOnWindows();

// The tool as a command of a POSIX shell, for a Linux program that starts it (git's merge driver
// and text conversion): its quoted path; under Wine a script written into `folder` that starts
// raro-rev.exe through wine, in this program's Wine prefix and locale, an absolute Unix path
// among its arguments given as the drive Z:'s.
std::string ToolShellCommand(const std::string& folder);

// The ANSI code page the tool runs with on Windows (it inherits this program's); 0 elsewhere.
unsigned ToolAnsiCodePage();

// A name composed with '\' separators as the tool prints it on this system (see the tool's
// AsOpenedByLibrary): unchanged on Windows, every '\' a '/' elsewhere.
std::string AsToolPrintsIt(std::string name);

// The lines of `text`, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

// `text` with every CR LF made LF: what a Windows program wrote in text mode, as written on POSIX.
std::string WithoutCarriageReturns(const std::string& text);

}  // namespace raro_test
