// An interrupted or killed raro-rev leaves every file as it was or as a finished run leaves it:
// SIGINT, SIGTERM and SIGHUP (on Windows Ctrl-C, Ctrl-Break and the closing of the console) undo
// what is in flight (the data file cut back, temporary files removed) and end the tool with
// 128 + the signal and one line; a killed run's temporary file is listed by verify and removed by
// the next run; a failed write to standard output (a full disk, a closed pipe) fails the command
// with nothing left behind. The tool runs as a process.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <tlhelp32.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/PackFixture.h"
#include "tests/TestSupport.h"
#include "tests/tool/DictTexts.h"
#include "tests/tool/HandPack.h"
#include "tests/tool/SmallDisk.h"
#include "tests/tool/ToolRunner.h"

namespace fs = std::filesystem;

namespace raro_test {
namespace {

constexpr char kTemporaryMark[] = ".raro-rev-tmp-";


// The tool's temporary files anywhere under `folder`.
std::vector<std::string> TemporariesUnder(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(folder))) {
    std::string name = entry.path().filename().u8string();
    if (Contains(name, kTemporaryMark)) found.push_back(entry.path().u8string());
  }
  return found;
}

// Waits until `done` holds, at most a minute.
template <typename Condition>
bool Await(Condition done) {
  auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A pack of `count` small resources and a translation of every one of them in ROOT/CHS, in one
// folder: pack.idx and pack.dat (the data file a rebuild appends to in place), ROOT "work".
struct BigScene {
  TempDir dir;
  std::string index, data, root;

  explicit BigScene(uint32_t count) {
    std::vector<HandResource> resources;
    for (uint32_t i = 0; i < count; ++i) {
      resources.push_back({SampleBytes(64 + i % 200, i), i % 7 == 3, 0});
    }
    HandPack pack = MakeHandPack(resources);
    index = dir.Path("pack.idx");
    data = dir.Path("pack.dat");
    root = dir.Path("work");
    WriteBytes(index, pack.index);
    WriteBytes(data, pack.data);
    for (uint32_t i = 0; i < count; ++i) {
      WriteBytes(ReplacementName(root, "ui", i, NameFlags(resources[i])),
                 SampleBytes(1024 + (i * 37) % 3072, 5000 + i));
    }
    WriteBytes(root + "/gate-module", ModulePath());
  }

  // An in-place rebuild through the gate module: INDEX_OUT the index, DATA_OUT the data.
  std::vector<std::string> Rebuild() const {
    return {"rebuild", "--quiet", "--module", GateModulePath(), index, data, root, "ui",
            index,     data};
  }
};

// Starts the tool so that Interrupt reaches it: on Windows on a console shared with this program.
ToolProcess StartInterruptible(const std::vector<std::string>& args) {
#ifdef _WIN32
  return StartToolOnConsole(args);
#else
  return StartTool(args);
#endif
}

// Ctrl-C on Windows, SIGINT elsewhere: either ends an interrupted tool with 130. False, with the
// reason in *why_not, when it cannot be sent.
bool Interrupt(const ToolProcess& process, std::string* why_not) {
#ifdef _WIN32
  (void)process;
  return SendConsoleEvent(ConsoleEvent::kCtrlC, why_not);
#else
  if (kill(static_cast<pid_t>(process.id), SIGINT) == 0) return true;
  *why_not = strerror(errno);
  return false;
#endif
}

// Ends the process at once, with nothing of its own run: SIGKILL, or TerminateProcess with the
// same status 137.
void Kill(const ToolProcess& process) {
#ifdef _WIN32
  TerminateProcess(reinterpret_cast<HANDLE>(process.id), 128 + 9);
#else
  kill(static_cast<pid_t>(process.id), SIGKILL);
#endif
}

// The id the system knows the process by, as the tool puts it in its temporary files' names.
std::string ProcessIdOf(const ToolProcess& process) {
#ifdef _WIN32
  return std::to_string(GetProcessId(reinterpret_cast<HANDLE>(process.id)));
#else
  return std::to_string(process.id);
#endif
}

// An interrupt that comes before the tool has installed its handler ends it as the system ends
// any program, with nothing done and nothing said (under Wine even with status 0; elsewhere by the
// signal, which a slow start, as under a sanitizer, makes likely): waits until the tool has made a
// temporary file under `folder`, or has ended.
void AwaitTheToolAtWork(const ToolProcess& process, const std::string& folder) {
#ifdef _WIN32
  HANDLE handle = reinterpret_cast<HANDLE>(process.id);
  Await([&] {
    return !TemporariesUnder(folder).empty() || WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
  });
#else
  const pid_t pid = static_cast<pid_t>(process.id);
  Await([&] {
    siginfo_t info = {};
    // WNOWAIT: the process is left for FinishTool to wait for.
    return !TemporariesUnder(folder).empty() ||
           (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid);
  });
#endif
}

// What an interrupt that could not remove the temporary file `left` says of it.
std::string LeftTemporaryText(const std::string& left) {
  return "(its temporary file '" + left + "' is left; the next run onto it removes it)";
}

// What verify says of the temporary file `left` of a killed run.
std::string LeftOverLine(const std::string& left) {
  return "left over: '" + left + "', a temporary file of a run that was killed; remove it, or "
         "run the command again\n";
}

// What an interrupted rebuild prints: its one line, naming the index and the data file.
std::string InterruptLine(const BigScene& scene, uint64_t data_size) {
  return "raro-rev: interrupted; '" + scene.index + "' was left as it was, '" + scene.data +
         "' was cut back to its " + std::to_string(data_size) + " bytes\n";
}

TEST(ToolInterruptTest, TwentyInterruptsOfAnInPlaceRebuildLeaveTheOldPackOrTheNewOne) {
  BigScene scene(3000);
  uint32_t interrupted = 0, finished = 0;
  for (int k = 0; k < 20; ++k) {
    SCOPED_TRACE("interrupt " + std::to_string(k));
    std::string index_before = ReadBytes(scene.index);
    uint64_t data_before = fs::file_size(scene.data);
    fs::remove(scene.root + "/gate-entered");
    // Every fourth run is held inside the call until the signal comes; the others run freely
    // and are interrupted a little later each time once the tool is at work, from before the
    // call to after it.
    bool held = k % 4 == 0;
    if (held) {
      fs::remove(scene.root + "/gate-open");
    } else {
      WriteBytes(scene.root + "/gate-open", "");
    }
    ToolProcess process = StartInterruptible(scene.Rebuild());
    if (held) {
      ASSERT_TRUE(Await([&] { return FileExists(scene.root + "/gate-entered"); }));
    } else {
      AwaitTheToolAtWork(process, scene.dir.Path(""));
      std::this_thread::sleep_for(std::chrono::milliseconds(25 * k));
    }
    std::string why_not;
    ASSERT_TRUE(Interrupt(process, &why_not)) << why_not;
    ToolRun run = FinishTool(&process);

    // A temporary file stays only where the interrupt could not remove it (on Windows, while
    // the module held it open) and said so; the next run removes it.
    std::vector<std::string> left = TemporariesUnder(scene.dir.Path(""));
    EXPECT_LE(left.size(), 1u);
    for (const std::string& name : left) {
      EXPECT_TRUE(Contains(run.err, LeftTemporaryText(name))) << name << "\n" << run.err;
    }
    if (run.status == 130) {
      ++interrupted;
      EXPECT_EQ(SplitLines(run.err).size() >= 1 &&
                    SplitLines(run.err).back().rfind("raro-rev: interrupted; ", 0) == 0,
                true)
          << run.err;
      if (held) {
        EXPECT_EQ(run.err, InterruptLine(scene, data_before));
      }
      EXPECT_EQ(ReadBytes(scene.index), index_before);
      EXPECT_EQ(fs::file_size(scene.data), data_before);
    } else {
      ASSERT_EQ(run.status, 0) << run.err;
      ++finished;
      EXPECT_TRUE(ReadBytes(scene.index) != index_before) << "a finished rebuild left the index";
    }
    // Whichever it is, its records and streams agree with the data file; a new one holds every
    // translation.
    std::vector<std::string> verify = {"verify", scene.index, scene.data};
    if (run.status == 0 || finished > 0) verify.insert(verify.end(), {scene.root, "ui"});
    ToolRun checked = RunTool(verify);
    EXPECT_EQ(checked.status, left.empty() ? 0 : 1) << checked.out;
    for (const std::string& name : left) {
      EXPECT_TRUE(Contains(checked.out, LeftOverLine(name))) << checked.out;
    }
  }
  EXPECT_GE(interrupted, 5u);
  // The lock went with the process: a rebuild after them all runs.
  WriteBytes(scene.root + "/gate-open", "");
  ToolRun after = RunTool(scene.Rebuild());
  EXPECT_EQ(after.status, 0) << after.err;
  EXPECT_EQ(TemporariesUnder(scene.dir.Path("")), std::vector<std::string>{});
  std::cout << interrupted << " interrupted, " << finished << " finished first\n";
}

#ifdef _WIN32
// The events of the tool's test hook (RARO_REV_TEST_CONSOLE_EVENTS, read when it starts): a
// console event that this system cannot deliver (Wine carries Ctrl-C only, and its console has
// no window to close) is sent through them, and the tool's handler runs as the system runs it,
// on a thread of its own.
struct HookedConsoleEvents {
  HANDLE ctrl_break = nullptr, close = nullptr;
  HookedConsoleEvents() {
    static int made = 0;
    std::wstring base = L"raro-rev-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                        std::to_wstring(made++);
    ctrl_break = CreateEventW(nullptr, TRUE, FALSE, (base + L"-break").c_str());
    close = CreateEventW(nullptr, TRUE, FALSE, (base + L"-close").c_str());
    SetEnvironmentVariableW(L"RARO_REV_TEST_CONSOLE_EVENTS", base.c_str());
  }
  ~HookedConsoleEvents() {
    SetEnvironmentVariableW(L"RARO_REV_TEST_CONSOLE_EVENTS", nullptr);
    CloseHandle(ctrl_break);
    CloseHandle(close);
  }
  void Send(ConsoleEvent event) const {
    SetEvent(event == ConsoleEvent::kClose ? close : ctrl_break);
  }
};

// Ctrl-Break and the closing of the console, each while the rebuild is inside the call: 149 and
// 129 (128 + SIGBREAK, SIGHUP), and the same undo and line as Ctrl-C. Sent by the system where it
// can, else through the tool's test hook; the time from the event to the end of the process is
// printed (Windows ends a process whose console closes 5 seconds after the event).
TEST(ToolInterruptTest, ACtrlBreakAndAClosedConsoleUndoAsCtrlCDoes) {
  BigScene scene(200);
  std::string index_before = ReadBytes(scene.index);
  uint64_t data_before = fs::file_size(scene.data);
  struct Case {
    const char* name;
    ConsoleEvent event;
    int status;
  };
  const Case cases[] = {{"Ctrl-Break", ConsoleEvent::kCtrlBreak, 149},
                        {"closing the console", ConsoleEvent::kClose, 129}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(scene.root + "/gate-entered");
    fs::remove(scene.root + "/gate-open");
    HookedConsoleEvents hook;
    ToolProcess process = StartToolOnConsole(scene.Rebuild());
    ASSERT_TRUE(Await([&] { return FileExists(scene.root + "/gate-entered"); }));
    std::string why_not;
    auto sent = std::chrono::steady_clock::now();
    bool by_system = SendConsoleEvent(c.event, &why_not);
    if (!by_system) hook.Send(c.event);
    ToolRun run = FinishTool(&process);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sent);
    std::cout << c.name << (by_system ? " (sent by the system)" : " (through the test hook: ")
              << (by_system ? "" : why_not + ")") << ": ended " << took.count()
              << " ms after the event\n";
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, InterruptLine(scene, data_before));
    EXPECT_EQ(ReadBytes(scene.index), index_before);
    EXPECT_EQ(fs::file_size(scene.data), data_before);
    EXPECT_EQ(TemporariesUnder(scene.dir.Path("")), std::vector<std::string>{});
  }
}

// A thread of the module that keeps writing to the data file while the call waits: the interrupt
// stops it with every other thread before it cuts the data file back, so nothing is appended
// after the cut.
TEST(ToolInterruptTest, AnInterruptStopsEveryThreadBeforeItCutsTheDataBack) {
  BigScene scene(200);
  uint64_t data_before = fs::file_size(scene.data);
  WriteBytes(scene.root + "/gate-busy", std::string(4096, 'x'));
  for (int k = 0; k < 5; ++k) {
    SCOPED_TRACE("interrupt " + std::to_string(k));
    fs::remove(scene.root + "/gate-entered");
    ToolProcess process = StartInterruptible(scene.Rebuild());
    ASSERT_TRUE(Await([&] { return FileExists(scene.root + "/gate-entered"); }));
    // The module's thread is at work.
    ASSERT_TRUE(Await([&] { return fs::file_size(scene.data) > data_before + 4 * 4096; }));
    std::string why_not;
    ASSERT_TRUE(Interrupt(process, &why_not)) << why_not;
    ToolRun run = FinishTool(&process);
    EXPECT_EQ(run.status, 130);
    EXPECT_EQ(run.err, InterruptLine(scene, data_before));
    EXPECT_EQ(fs::file_size(scene.data), data_before);
  }
}
#else
TEST(ToolInterruptTest, TermHangUpAndQuitUndoAsAnInterruptDoes) {
  BigScene scene(200);
  std::string index_before = ReadBytes(scene.index);
  uint64_t data_before = fs::file_size(scene.data);
  // SIGQUIT ends the tool with a core file where the system writes them: not here.
  struct rlimit no_core = {0, 0};
  getrlimit(RLIMIT_CORE, &no_core);
  no_core.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &no_core);
  for (int number : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(number);
    fs::remove(scene.root + "/gate-entered");
    ToolProcess process = StartTool(scene.Rebuild());
    ASSERT_TRUE(Await([&] { return FileExists(scene.root + "/gate-entered"); }));
    kill(static_cast<pid_t>(process.id), number);
    ToolRun run = FinishTool(&process);
    EXPECT_EQ(run.status, 128 + number);
    EXPECT_EQ(run.err, InterruptLine(scene, data_before));
    EXPECT_EQ(ReadBytes(scene.index), index_before);
    EXPECT_EQ(fs::file_size(scene.data), data_before);
    EXPECT_EQ(TemporariesUnder(scene.dir.Path("")), std::vector<std::string>{});
  }
}

// Ctrl-C reaches every program of the job in the foreground: a shell that runs the tool stops its
// script when the tool ends by the signal, as it does for any program; a tool that only exited
// with status 130 would have the shell go on with the next command.
TEST(ToolInterruptTest, AnInterruptStopsTheShellScriptThatRunsTheTool) {
  if (RunProgram({"bash", "-c", "true"}).status != 0 ||
      RunProgram({"setsid", "--version"}).status != 0) {
    GTEST_SKIP() << "no bash, or no setsid to give the script a process group of its own";
  }
  BigScene scene(200);
  std::string index_before = ReadBytes(scene.index);
  uint64_t data_before = fs::file_size(scene.data);
  std::string script = "'" + ToolPath() + "'";
  for (const std::string& arg : scene.Rebuild()) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    script += " " + quoted + "'";
  }
  script += "; echo next";
  // setsid, not yet a group's leader, runs the shell in place: the process is the shell, and
  // the leader of a group of its own that the tool joins, as a terminal's job is.
  ToolProcess shell = StartProgram({"setsid", "bash", "-c", script}, "");
  ASSERT_TRUE(Await([&] { return FileExists(scene.root + "/gate-entered"); }));
  ASSERT_EQ(kill(-static_cast<pid_t>(shell.id), SIGINT), 0) << strerror(errno);
  ToolRun run = FinishTool(&shell);
  EXPECT_EQ(run.status, 128 + SIGINT) << run.out;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, InterruptLine(scene, data_before));
  EXPECT_EQ(ReadBytes(scene.index), index_before);
  EXPECT_EQ(fs::file_size(scene.data), data_before);
  EXPECT_EQ(TemporariesUnder(scene.dir.Path("")), std::vector<std::string>{});
}

#endif  // _WIN32

// A killed run leaves its temporary file; verify names it as a problem, and the next run of a
// command onto the same index removes it.
TEST(ToolInterruptTest, AKilledRunsTemporaryIsListedByVerifyAndRemovedByTheNextRun) {
  BigScene scene(50);
  ToolProcess process = StartTool(scene.Rebuild());
  const std::string pid = ProcessIdOf(process);
  ASSERT_TRUE(Await([&] { return FileExists(scene.root + "/gate-entered"); }));
  Kill(process);
  ToolRun killed = FinishTool(&process);
  EXPECT_EQ(killed.status, 128 + 9);
  std::vector<std::string> left = TemporariesUnder(scene.dir.Path(""));
  ASSERT_EQ(left.size(), 1u);
  // The tool's mark and the id of the process that made it.
  EXPECT_EQ(fs::u8path(left[0]).filename().u8string().rfind("pack.idx.raro-rev-tmp-" + pid + "-", 0),
            0u)
      << left[0];

  ToolRun verify = RunTool({"verify", scene.index, scene.data});
  EXPECT_EQ(verify.status, 1) << verify.out;
  EXPECT_TRUE(Contains(verify.out, LeftOverLine(left[0]))) << verify.out;
  EXPECT_TRUE(Contains(verify.out, "verify: FAILED, 1 problem")) << verify.out;

  WriteBytes(scene.root + "/gate-open", "");
  ToolRun next = RunTool(scene.Rebuild());
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_EQ(TemporariesUnder(scene.dir.Path("")), std::vector<std::string>{});
  ToolRun verified = RunTool({"verify", scene.index, scene.data, scene.root, "ui"});
  EXPECT_EQ(verified.status, 0) << verified.out;
}

// A dictionary of 200,000 entries takes a while to save and check: an interrupt once its
// temporary file stands leaves the dictionary and its backup as they were.
TEST(ToolInterruptTest, AnInterruptedInPlaceDictionaryEditChangesNothing) {
  TempDir dir;
  std::string text =
      "Vorpenhale VPHStringDict::SaveToTXTFileA Ver.0.19 2012-03-05 16:00:00\r\n\r\n\r\n\r\n";
  for (int i = 0; i < 200000; ++i) {
    char key[32];
    snprintf(key, sizeof(key), "%08d", i);
    text += std::string("durmo_res_No.") + key + "\r\ndurmo_res_ENG_Start\r\nKey " + key +
            "\r\ndurmo_res_ENG_End\r\ndurmo_res_CHI_Start\r\n\xC8\xA1\xCF\xFB\r\ndurmo_res_CHI_End"
            "\r\ndurmo_res_Remark00_Start\r\nbutton\r\ndurmo_res_Remark00_End\r\n\r\n";
  }
  text += "\r\n\r\ndurmo_res_All_End\r\n";
  std::string dict = dir.Path("big.txt");
  WriteBytes(dict, text);
  ToolProcess process =
      StartInterruptible({"dict", "add", dict, "Zebra", "x", "m", "--in-place"});
  ASSERT_TRUE(Await([&] { return !TemporariesUnder(dir.Path("")).empty(); }));
  std::string why_not;
  ASSERT_TRUE(Interrupt(process, &why_not)) << why_not;
  ToolRun run = FinishTool(&process);
  ASSERT_EQ(run.status, 130) << "the edit finished before the interrupt: " << run.out;
  EXPECT_EQ(run.err, "raro-rev: interrupted; '" + dict + "' was left as it was\n");
  EXPECT_EQ(ReadBytes(dict), text);
  EXPECT_FALSE(FileExists(dict + ".bak"));
  EXPECT_EQ(TemporariesUnder(dir.Path("")), std::vector<std::string>{});
}

// How many threads the process runs now.
size_t ThreadsOf(const ToolProcess& process) {
#ifdef _WIN32
  const DWORD id = GetProcessId(reinterpret_cast<HANDLE>(process.id));
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  size_t threads = 0;
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof(entry);
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    threads += entry.th32OwnerProcessID == id ? 1 : 0;
  }
  CloseHandle(snapshot);
  return threads;
#else
  std::error_code error;
  size_t threads = 0;
  for (fs::directory_iterator it("/proc/" + std::to_string(process.id) + "/task", error), end;
       !error && it != end; it.increment(error)) {
    ++threads;
  }
  return threads;
#endif
}

// update-po's search for suggestions runs on several threads: an interrupt while they work ends
// the command as anywhere else, with nothing written.
TEST(ToolInterruptTest, AnInterruptDuringUpdatePosSearchWritesNothing) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "needs two cores for two threads";
  TempDir dir;
  // Old keys and new ones of other words: every new key is searched for among every old one.
  std::string old_po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  std::string keys;
  for (int i = 0; i < 40000; ++i) {
    old_po += "\nmsgid \"Open the gate number " + std::to_string(i) + "\"\nmsgstr \"x\"\n";
  }
  for (int i = 0; i < 20000; ++i) keys += "Quiz " + std::to_string(i * 7919) + " vault\n";
  WriteBytes(dir.Path("old.po"), old_po);
  WriteBytes(dir.Path("keys.txt"), keys);
  ToolProcess process = StartInterruptible(
      {"dict", "update-po", dir.Path("old.po"), dir.Path("keys.txt"), "--out", dir.Path("new.po")});
  // The tool runs one thread but while it searches (on Windows two: the console line's too).
#ifdef _WIN32
  const size_t searching = 4;
#else
  const size_t searching = 2;
#endif
  ASSERT_TRUE(Await([&] { return ThreadsOf(process) >= searching; }));
  std::string why_not;
  ASSERT_TRUE(Interrupt(process, &why_not)) << why_not;
  ToolRun run = FinishTool(&process);
  ASSERT_EQ(run.status, 130) << "the merge finished before the interrupt: " << run.out;
  EXPECT_EQ(run.err, "raro-rev: interrupted; no file was changed\n");
  EXPECT_FALSE(FileExists(dir.Path("new.po")));
  EXPECT_EQ(TemporariesUnder(dir.Path("")), std::vector<std::string>{});
}

// Standard output on a device that is always full: /dev/full, under Wine the same device
// through the drive Z:.
TEST(ToolInterruptTest, ListIntoAFullDiskFails) {
  std::string index = ExamplesDir() + "/ui.idx";
  const std::string full = ToolRunsOnWindows() ? "Z:\\dev\\full" : "/dev/full";
  for (bool json : {true, false}) {
    SCOPED_TRACE(json ? "--json" : "table");
    std::vector<std::string> args = {"list", index};
    if (json) args.insert(args.begin() + 1, "--json");
    ToolRun run = RunToolWithOutput(args, full);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "raro-rev: list: cannot write standard output: No space left on device\n");
  }
}

// A dict command whose report does not reach standard output fails in one line that says so
// with the command's name and the system's reason, and names the file it wrote all the same.
TEST(ToolInterruptTest, ADictCommandIntoAFullDiskSaysWhatItWrote) {
  TempDir dir;
  const std::string full = ToolRunsOnWindows() ? "Z:\\dev\\full" : "/dev/full";
  const std::string dict = ExamplesDir() + "/dict.txt";
  WriteBytes(dir.Path("keys.txt"), "Exit the Game\nOptions\n");
  struct Case {
    std::vector<std::string> args;
    std::string line;
  };
  for (const Case& c : std::vector<Case>{
           {{"dict", "textconv", dict},
            "raro-rev: dict textconv: cannot write standard output: No space left on device\n"},
           {{"dict", "update", dict, dir.Path("keys.txt"), "--out", dir.Path("new.txt"),
             "--drop-obsolete"},
            "raro-rev: dict update: cannot write standard output: No space left on device; '" +
                dir.Path("new.txt") + "' is written all the same\n"}}) {
    SCOPED_TRACE(c.args[1]);
    ToolRun run = RunToolWithOutput(c.args, full);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, c.line);
  }
  EXPECT_EQ(LoadedEntries(dir.Path("new.txt")).size(), 2u);
}

// On a file system of 200 KiB the JSON of a large index does not fit: exit 1, not a cut JSON
// with exit 0.
TEST(ToolInterruptTest, ListJsonCutShortByASmallDiskFails) {
  TempDir dir;
  SmallDisk small(dir.Path("small"));
  if (!small.mounted) GTEST_SKIP() << small.why_not;
  std::vector<HandResource> resources;
  for (uint32_t i = 0; i < 3000; ++i) resources.push_back({SampleBytes(16, i), true, 0});
  WriteBytes(dir.Path("many.idx"), MakeHandPack(resources).index);
  const std::string out_path = small.folder + "/list.json";
  ToolRun run = RunToolWithOutput({"list", "--json", dir.Path("many.idx")}, out_path);
  EXPECT_EQ(run.status, 1);
  EXPECT_FALSE(nlohmann::json::accept(ReadBytes(out_path)));
  EXPECT_EQ(run.err, "raro-rev: list: cannot write standard output: No space left on device\n");
}

// `rebuild | head -2`: the numbers stop arriving; the rebuild fails and leaves no trace. Then the
// same with the reader gone before the first number.
TEST(ToolInterruptTest, ARebuildIntoAClosedPipeFailsAndLeavesNothingBehind) {
  BigScene scene(3000);
  WriteBytes(scene.root + "/gate-open", "");
  std::string index_before = ReadBytes(scene.index);
  uint64_t data_before = fs::file_size(scene.data);
  std::vector<std::string> args = scene.Rebuild();
  args.erase(args.begin() + 1);  // without --quiet: one number a line for every entry
  const std::string undone = "; '" + scene.index + "' was left as it was, '" + scene.data +
                             "' was cut back to its " + std::to_string(data_before) + " bytes\n";
  std::vector<std::string> errs;
  for (size_t lines : {2, 0}) {
    SCOPED_TRACE(std::to_string(lines) + " lines read");
    ToolProcess process = StartToolIntoPipe(args);
    std::string read = ReadLinesFromPipe(&process, lines);
    ClosePipe(&process);
    ToolRun run = FinishTool(&process);
    EXPECT_EQ(SplitLines(read).size(), lines) << read;
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, undone)) << run.err;
    EXPECT_EQ(ReadBytes(scene.index), index_before);
    EXPECT_EQ(fs::file_size(scene.data), data_before);
    EXPECT_EQ(TemporariesUnder(scene.dir.Path("")), std::vector<std::string>{});
    errs.push_back(run.err);
  }
  const std::string failed = "raro-rev: rebuild: cannot write standard output: ";
  for (const std::string& err : errs) {
    EXPECT_TRUE(Contains(err, failed + "Broken pipe" + undone)) << err;
  }
}

// Pipes, signals and links of POSIX.
#ifndef _WIN32

// A pipe that holds as many bytes as it can take and is never read: a program whose standard
// output it is waits in its first write.
struct FullPipe {
  int ends[2] = {-1, -1};
  FullPipe() {
    if (pipe(ends) != 0) return;
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    std::string block(4096, 'x');
    while (write(ends[1], block.data(), block.size()) > 0) {
    }
    while (write(ends[1], "x", 1) > 0) {
    }
    fcntl(ends[1], F_SETFL, 0);
  }
  ~FullPipe() {
    close(ends[0]);
    close(ends[1]);
  }
};

// Starts the tool with standard output `out_fd` and standard error into `err_path`.
pid_t StartWithOutput(const std::vector<std::string>& args, int out_fd,
                      const std::string& err_path) {
  std::vector<std::string> words = {ToolPath()};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out_fd, 1);
    dup2(err, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int WaitStatus(pid_t pid) {
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0) {
  }
  return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

// compact waits to print its summary (standard output is a full pipe) with both new files
// written under their temporary names: the interrupt removes them and replaces nothing.
TEST(ToolInterruptTest, AnInterruptedCompactReplacesNothing) {
  BigScene scene(300);
  WriteBytes(scene.dir.Path("c.idx"), "an old index");
  std::string err = scene.dir.Path("err");
  FullPipe pipe_out;
  pid_t pid = StartWithOutput({"compact", "--force", scene.index, scene.data,
                               scene.dir.Path("c.idx"), scene.dir.Path("c.dat")},
                              pipe_out.ends[1], err);
  ASSERT_TRUE(Await([&] { return TemporariesUnder(scene.dir.Path("")).size() == 2; }));
  kill(pid, SIGINT);
  EXPECT_EQ(WaitStatus(pid), 130);
  EXPECT_EQ(ReadBytes(err), "raro-rev: interrupted; '" + scene.dir.Path("c.dat") +
                                "' was not written, '" + scene.dir.Path("c.idx") +
                                "' was left as it was\n");
  EXPECT_EQ(ReadBytes(scene.dir.Path("c.idx")), "an old index");
  EXPECT_FALSE(FileExists(scene.dir.Path("c.dat")));
  EXPECT_EQ(TemporariesUnder(scene.dir.Path("")), std::vector<std::string>{});
  // The lock of the new name went with the rest.
  EXPECT_FALSE(FileExists(scene.dir.Path(".c.dat.raro-rev-lock")));
}

// One rule for an output named by a link, in every command: the link stays, the file it leads to
// is replaced and keeps its mode; a link that leads nowhere is refused with nothing written.
TEST(ToolInterruptTest, AnOutputNamedByALinkReplacesTheFileItLeadsTo) {
  BigScene scene(40);
  WriteBytes(scene.root + "/gate-open", "");
  std::string real_index = scene.dir.Path("real/ui.idx"), real_dict = scene.dir.Path("real/d.txt");
  WriteBytes(real_index, ReadBytes(scene.index));
  WriteBytes(real_dict, ReadBytes(ExamplesDir() + "/dict.txt"));
  chmod(real_index.c_str(), 0640);
  chmod(real_dict.c_str(), 0600);
  fs::create_symlink(real_index, scene.dir.Path("link.idx"));
  fs::create_symlink(real_dict, scene.dir.Path("link.txt"));
  fs::create_symlink(scene.dir.Path("nowhere.idx"), scene.dir.Path("dangling.idx"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string link, target;
    mode_t mode;
  };
  const Case cases[] = {
      {"rebuild",
       {"rebuild", "--quiet", scene.index, scene.data, scene.root, "ui", scene.dir.Path("link.idx"),
        scene.data},
       scene.dir.Path("link.idx"), real_index, 0640},
      {"compact",
       {"compact", "--force", real_index, scene.data, scene.dir.Path("link.idx"),
        scene.dir.Path("c.dat")},
       scene.dir.Path("link.idx"), real_index, 0640},
      {"dict --in-place",
       {"dict", "add", scene.dir.Path("link.txt"), "Zebra", "x", "m", "--in-place"},
       scene.dir.Path("link.txt"), real_dict, 0600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string before = ReadBytes(c.target);
    ToolRun run = RunTool(c.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(c.link)));
    EXPECT_EQ(fs::read_symlink(c.link).u8string(), c.target);
    EXPECT_NE(ReadBytes(c.target), before);
    struct stat st;
    ASSERT_EQ(stat(c.target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.mode);
  }
  EXPECT_EQ(RunTool({"verify", scene.dir.Path("link.idx"), scene.dir.Path("c.dat")}).status, 0);

  std::string data_before = ReadBytes(scene.data);
  ToolRun dangling = RunTool({"rebuild", "--quiet", scene.index, scene.data, scene.root, "ui",
                              scene.dir.Path("dangling.idx"), scene.data});
  EXPECT_EQ(dangling.status, 1);
  EXPECT_EQ(dangling.err, "raro-rev: rebuild: '" + scene.dir.Path("dangling.idx") +
                              "' is a link that leads to no file; name the file itself, or "
                              "remove the link\n");
  EXPECT_FALSE(FileExists(scene.dir.Path("nowhere.idx")));
  EXPECT_EQ(ReadBytes(scene.data), data_before);
}

#endif  // _WIN32

}  // namespace
}  // namespace raro_test
