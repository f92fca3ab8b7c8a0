// Two raro-rev commands never both succeed where one's work would be lost: a command locks the
// files it reads and replaces by their identity (every name of a file meets one lock), a second
// command that meets a held lock stops at once, and a file replaced behind a command's back is
// never replaced again by it. The locks make or remove no name among the user's files.
#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <signal.h>
#include <stdlib.h>
#endif

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/PackFixture.h"
#include "tests/TestSupport.h"
#include "tests/tool/DictTexts.h"
#include "tests/tool/FolderSnapshot.h"
#include "tests/tool/HandPack.h"
#include "tests/tool/ToolRunner.h"

namespace fs = std::filesystem;

namespace raro_test {
namespace {


// A copy of the examples: pack.idx and base.dat (the pack, rebuilt in place), and the
// replacement files in CHS/; the folder is ROOT, so the gate module's files go there too.
struct Pack {
  // Declared before base, whose initialiser calls dir.Path: members are initialised in the order
  // they are declared, so swapping the two would use dir before it exists.
  TempDir dir;
  std::string base = dir.Path("pack");
  Pack() {
    // The folder must exist first: fs::copy and fs::copy_file create no missing parent folders.
    // Without the recursive option, fs::copy takes the files directly inside CHS and no
    // subfolders.
    fs::create_directories(fs::u8path(base));
    fs::copy(fs::u8path(ExamplesDir() + "/CHS"), fs::u8path(Path("CHS")));
    fs::copy_file(fs::u8path(ExamplesDir() + "/ui.idx"), fs::u8path(Path("pack.idx")));
    fs::copy_file(fs::u8path(ExamplesDir() + "/ui.dat"), fs::u8path(Path("base.dat")));
  }
  // Joins the text without normalising it, so "sub/../base.dat" reaches the tool exactly as
  // written; the test of a data file's several names depends on that.
  std::string Path(const std::string& relative) const { return base + "/" + relative; }
  // rebuild in place, through the gate module when `gated`.
  std::vector<std::string> Rebuild(const std::string& index_out, const std::string& data,
                                   bool gated) const {
    std::vector<std::string> args = {"rebuild", "--quiet"};
    if (gated) args.insert(args.end(), {"--module", GateModulePath()});
    // The input index is pack.idx in every case, while `data` is given twice, as the data file
    // read and the one written: that is what makes the rebuild append in place. Only the output
    // index varies.
    args.insert(args.end(), {Path("pack.idx"), data, base, "ui", index_out, data});
    return args;
  }
  // Starts a rebuild held at the gate; false when it never reached it.
  bool StartHeld(const std::vector<std::string>& args, ToolProcess* process) const {
    // Written before the tool starts, so that it is there when the process reaches the gate. The
    // args must come from Rebuild with `gated` true; otherwise gate-entered never appears and the
    // wait below runs its full minute.
    WriteBytes(Path("gate-module"), ModulePath());
    *process = StartTool(args);
    auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    // gate-entered is the sign that the rebuild is inside the call and holds its locks. Nothing
    // here removes an old one, so a second StartHeld on the same Pack would return at once without
    // waiting; each test therefore calls it once per Pack.
    while (!FileExists(Path("gate-entered"))) {
      if (std::chrono::steady_clock::now() > give_up) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
  }
  ToolRun Open(ToolProcess* process) const {
    // Creating gate-open releases the held rebuild. Anything that must be seen while the locks are
    // held, such as a folder snapshot, has to be taken before this call.
    WriteBytes(Path("gate-open"), "");
    return FinishTool(process);
  }
  ToolRun Verify(const std::string& index, const std::string& data) const {
    // Passing the folder and "ui" as well makes verify compare the pack with the replacement
    // files, not only the index with the data file.
    return RunTool({"verify", index, data, base, "ui"});
  }
};

// The line of a command that met another's lock; the dict commands say "nothing written".
std::string HeldLine(const std::string& command, const std::string& path) {
  // `path` must be spelled as the refused command was given it, since the message repeats that
  // spelling. rfind with position 0 tests for a prefix: "dict add" ends in "nothing written",
  // "compact" in "nothing was written".
  return "raro-rev: " + command + ": another raro-rev command is writing '" + path +
         "' (run this one again when it has finished); nothing " +
         (command.rfind("dict ", 0) == 0 ? "" : "was ") + "written\n";
}

// The two edits race freely, so either outcome is accepted: they ran one after the other and both
// entries are there, or one met the other's lock and said so. Twenty rounds give the timing a
// chance to vary.
TEST(ToolLocksTest, TwoInPlaceEditsOfOneDictionaryNeverLoseAnEntry) {
  TempDir dir;
  int both_saved = 0, one_refused = 0;
  for (int round = 0; round < 20; ++round) {
    // A folder of its own for each round, so that nothing an earlier round left beside its
    // dictionary can affect this one.
    std::string dict = dir.Path("d" + std::to_string(round) + "/ui.txt");
    WriteBytes(dict, TextDict({{"Start", "\xBF\xAA\xCA\xBC", "m"}}));
    ToolProcess quit = StartTool({"dict", "add", dict, "Quit", "退出", "m", "--in-place"});
    ToolProcess credits =
        StartTool({"dict", "add", dict, "Credits", "制作人员", "m", "--in-place"});
    // Both processes are already running before the first wait, which lets them overlap; the
    // dictionary is read only after both have ended.
    ToolRun a = FinishTool(&quit), b = FinishTool(&credits);
    std::vector<std::string> keys;
    for (const Entry& e : LoadedEntries(dict)) keys.push_back(e.eng);
    auto has = [&](const char* key) {
      return std::find(keys.begin(), keys.end(), key) != keys.end();
    };
    ASSERT_TRUE(has("Start")) << "round " << round;
    if (a.status == 0 && b.status == 0) {
      ++both_saved;
      EXPECT_TRUE(has("Quit") && has("Credits")) << "round " << round << ": both saved, one lost";
      continue;
    }
    ++one_refused;
    // Both having succeeded was dealt with above, so equal statuses here would mean that both were
    // refused and neither entry was saved. The lock must let one of them through.
    ASSERT_NE(a.status, b.status) << "round " << round << ": both refused\n" << a.err << b.err;
    const ToolRun& refused = a.status == 1 ? a : b;
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err, HeldLine("dict add", dict)) << "round " << round;
    // Each key is present exactly when its own command reported success. With "Start" that makes
    // two entries: a third would be a refused edit that was written after all.
    EXPECT_EQ(has("Quit"), a.status == 0) << "round " << round;
    EXPECT_EQ(has("Credits"), b.status == 0) << "round " << round;
    EXPECT_EQ(keys.size(), 2u) << "round " << round;
  }
  EXPECT_EQ(both_saved + one_refused, 20);
}

TEST(ToolLocksTest, CompactInPlaceIsRefusedWhileAnInPlaceRebuildRuns) {
  Pack pack;
  ToolProcess rebuild;
  ASSERT_TRUE(pack.StartHeld(pack.Rebuild(pack.Path("pack.idx"), pack.Path("base.dat"), true),
                             &rebuild));
  // Taken once the rebuild stands still at the gate, so its own temporary file is in both
  // snapshots and any difference comes from compact. The comparison has to precede Open, which
  // lets the rebuild change the folder again.
  FolderSnapshot before = SnapshotFolder(pack.base);
  ToolRun compact = RunTool(
      {"compact", pack.Path("pack.idx"), pack.Path("base.dat"), pack.Path("pack.idx"),
       pack.Path("new.dat")});
  EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(pack.base)), "");
  ToolRun done = pack.Open(&rebuild);

  EXPECT_EQ(compact.status, 1);
  std::vector<std::string> lines = SplitLines(compact.err);
  ASSERT_EQ(lines.size(), 1u) << compact.err;
  // The two commands share both the index and the data file, and either may be the one whose lock
  // is met first. SplitLines drops the line end that HeldLine includes, so the expected text is
  // cut to the line's length.
  EXPECT_TRUE(lines[0] == HeldLine("compact", pack.Path("pack.idx")).substr(0, lines[0].size()) ||
              lines[0] == HeldLine("compact", pack.Path("base.dat")).substr(0, lines[0].size()))
      << compact.err;
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(pack.Verify(pack.Path("pack.idx"), pack.Path("base.dat")).status, 0);
  EXPECT_FALSE(FileExists(pack.Path("new.dat")));
  // Once the rebuild has ended, the same compact runs.
  compact = RunTool({"compact", pack.Path("pack.idx"), pack.Path("base.dat"),
                     pack.Path("pack.idx"), pack.Path("new.dat")});
  EXPECT_EQ(compact.status, 0) << compact.err;
  // compact wrote its streams to new.dat and replaced pack.idx to match, so from here the index
  // belongs with new.dat and no longer with base.dat.
  EXPECT_EQ(pack.Verify(pack.Path("pack.idx"), pack.Path("new.dat")).status, 0);
}

// One way to reach base.dat by another name. `make` runs on a fresh Pack before any command
// starts; being a plain function pointer, it takes lambdas that capture nothing and get the pack
// as their argument.
struct OtherName {
  const char* name;
  const char* made_as;  // the second rebuild's data file, below the pack's folder
  void (*make)(const Pack& pack);
  const char* not_on_windows;  // why the case cannot run there, or null
};

TEST(ToolLocksTest, EveryNameOfADataFileMeetsOneLock) {
  const OtherName names[] = {
      {"hard link", "hard.dat",
       [](const Pack& p) {
         fs::create_hard_link(fs::u8path(p.Path("base.dat")), fs::u8path(p.Path("hard.dat")));
       },
       nullptr},
      {"symlink", "link.dat",
       [](const Pack& p) {
         fs::create_symlink(fs::u8path(p.Path("base.dat")), fs::u8path(p.Path("link.dat")));
       },
       "making a symlink needs a privilege there"},
      {"folder and back", "sub/../base.dat",
       [](const Pack& p) { fs::create_directories(fs::u8path(p.Path("sub"))); }, nullptr},
  };
  for (const OtherName& other : names) {
    SCOPED_TRACE(other.name);
    if (ToolRunsOnWindows() && other.not_on_windows != nullptr) continue;
    Pack pack;
    other.make(pack);
    // Indexes that exist, so that only the data file is shared.
    for (const char* index : {"new1.idx", "new2.idx"}) {
      // If new1.idx and new2.idx did not exist, both commands would lock the folder that is to
      // hold them, and the second would be refused for that and not for the data file.
      WriteBytes(pack.Path(index), ReadBytes(pack.Path("pack.idx")));
    }
    std::string second_index = ReadBytes(pack.Path("new2.idx"));
    ToolProcess first;
    ASSERT_TRUE(pack.StartHeld(pack.Rebuild(pack.Path("new1.idx"), pack.Path("base.dat"), true),
                               &first));
    FolderSnapshot before = SnapshotFolder(pack.base);
    std::string second_data = pack.Path(other.made_as);
    // Not gated: if the second rebuild did get past the lock it would run to its end and fail the
    // checks below, where a gated one would wait inside RunTool for a gate that is opened only
    // afterwards.
    ToolRun second = RunTool(pack.Rebuild(pack.Path("new2.idx"), second_data, false));
    EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(pack.base)), "");
    ToolRun done = pack.Open(&first);

    EXPECT_EQ(second.status, 1);
    // The message carries the other name, as given on the command line, although the lock was
    // taken under the name base.dat.
    EXPECT_EQ(second.err, HeldLine("rebuild", second_data));
    EXPECT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(ReadBytes(pack.Path("new2.idx")), second_index);
    ToolRun verify = pack.Verify(pack.Path("new1.idx"), pack.Path("base.dat"));
    EXPECT_EQ(verify.status, 0) << verify.out;
  }
}

// An INDEX_OUT that does not exist yet takes its name by a rename at the end: until then its
// name is locked, so a second command for the same new name stops, and one for another name in
// the same folder (another pack of the game, as `make -j` rebuilds them) runs beside it.
TEST(ToolLocksTest, ANewIndexIsLockedByItsOwnNameNotByItsFolder) {
  Pack pack, other;
  WriteBytes(pack.Path("other.dat"), ReadBytes(pack.Path("base.dat")));
  ToolProcess first;
  ASSERT_TRUE(pack.StartHeld(pack.Rebuild(pack.Path("out/new.idx"), pack.Path("base.dat"), true),
                             &first));
  ToolRun same = RunTool(pack.Rebuild(pack.Path("out/new.idx"), pack.Path("other.dat"), false));
  // The other pack, held at its own gate while the first one still is.
  ToolProcess beside;
  ASSERT_TRUE(other.StartHeld(
      {"rebuild", "--quiet", "--module", GateModulePath(), other.Path("pack.idx"),
       other.Path("base.dat"), other.base, "ui", pack.Path("out/b.idx"), other.Path("base.dat")},
      &beside));
  ToolRun done = pack.Open(&first);
  ToolRun beside_done = other.Open(&beside);

  EXPECT_EQ(same.status, 1);
  EXPECT_EQ(same.err, HeldLine("rebuild", pack.Path("out/new.idx")));
  EXPECT_EQ(ReadBytes(pack.Path("other.dat")), ReadBytes(ExamplesDir() + "/ui.dat"));
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(beside_done.status, 0) << beside_done.err;
  EXPECT_EQ(pack.Verify(pack.Path("out/new.idx"), pack.Path("base.dat")).status, 0);
  EXPECT_EQ(other.Verify(pack.Path("out/b.idx"), other.Path("base.dat")).status, 0);
  // The locks of the names went with the commands.
  EXPECT_EQ(FolderNames(pack.Path("out")), (std::vector<std::string>{"b.idx", "new.idx"}));
}

// What a second extract of the same pack says when it meets the first.
bool IsExtractHeldLine(const std::string& err) {
  return err.rfind("raro-rev: extract: another raro-rev command is writing the files '", 0) == 0 &&
         Contains(err, "ui-*' (run this one again when it has finished); nothing was written\n") &&
         SplitLines(err).size() == 1;
}

// Two `extract --force` of one pack at once, each keeping the translations it replaces as
// NAME.bak: one is refused or they run one after the other, and every translation is still in
// its file or in its NAME.bak.
TEST(ToolLocksTest, TwoExtractsWithForceAtOnceLoseNoTranslation) {
  TempDir dir;
  std::vector<HandResource> resources;
  for (uint32_t i = 0; i < 400; ++i) resources.push_back({SampleBytes(48 + i % 100, i), i % 5 == 2, 0});
  HandPack hand = MakeHandPack(resources);
  std::string index = dir.Path("pack.idx"), data = dir.Path("pack.dat");
  WriteBytes(index, hand.index);
  WriteBytes(data, hand.data);
  int refused = 0, one_after_the_other = 0;
  for (int round = 0; round < 6; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::string root = dir.Path("root" + std::to_string(round));
    std::vector<std::string> names, translations;
    for (uint32_t i = 0; i < resources.size(); ++i) {
      names.push_back(ReplacementName(root, "ui", i, NameFlags(resources[i])));
      translations.push_back("translation " + std::to_string(i) + " of round " +
                             std::to_string(round));
      WriteBytes(names.back(), translations.back());
    }
    std::vector<std::string> args = {"extract", "--force", index, data, root, "ui"};
    ToolProcess a = StartTool(args), b = StartTool(args);
    ToolRun first = FinishTool(&a), second = FinishTool(&b);
    if (first.status == 0 && second.status == 0) {
      ++one_after_the_other;
    } else {
      ++refused;
      EXPECT_NE(first.status, second.status) << first.err << second.err;
      const ToolRun& held = first.status == 0 ? second : first;
      EXPECT_EQ(held.status, 1);
      EXPECT_TRUE(IsExtractHeldLine(held.err)) << held.err;
    }
    size_t lost = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      if (ReadBytes(names[i]) != translations[i] && ReadBytes(names[i] + ".bak") != translations[i]) {
        ++lost;
      }
    }
    EXPECT_EQ(lost, 0u) << first.err << second.err;
    // Nothing of the locks is left among the translator's files.
    for (const std::string& name : FolderNames(fs::u8path(names[0]).parent_path().u8string())) {
      EXPECT_FALSE(Contains(name, "raro-rev")) << name;
    }
  }
  std::cout << refused << " rounds refused one extract, " << one_after_the_other
            << " ran one after the other\n";
}

// Where each of two users keeps the files of his own (on Windows %LOCALAPPDATA% and TEMP, on
// POSIX HOME and TMPDIR): the lock is not there, so a command of the second user meets the first
// one's lock, as on a team share.
struct UserFolders {
  ScopedEnvironment environment;
  explicit UserFolders(const std::string& folder) : environment(Made(folder)) {}
  static std::map<std::string, std::string> Made(const std::string& folder) {
    fs::create_directories(fs::u8path(folder));
    std::map<std::string, std::string> values;
    for (const char* name : {"LOCALAPPDATA", "APPDATA", "TEMP", "TMP", "USERPROFILE", "HOME",
                             "TMPDIR"}) {
      values[name] = folder;
    }
    return values;
  }
};

TEST(ToolLocksTest, AnotherUsersCommandMeetsTheLock) {
  Pack pack;
  WriteBytes(pack.Path("new.idx"), ReadBytes(pack.Path("pack.idx")));
  WriteBytes(pack.Path("ui.txt"), TextDict({{"Start", "\xBF\xAA\xCA\xBC", "m"}}));
  ToolProcess held;
  ASSERT_TRUE(pack.StartHeld(pack.Rebuild(pack.Path("new.idx"), pack.Path("base.dat"), true),
                             &held));
  ToolRun compile, rebuild;
  {
    UserFolders second_user(pack.Path("../second-user"));
    compile = RunTool({"dict", "compile", pack.Path("ui.txt"), pack.Path("new.idx"), "--force"});
    rebuild = RunTool(pack.Rebuild(pack.Path("other.idx"), pack.Path("base.dat"), false));
  }
  ToolRun done = pack.Open(&held);
  EXPECT_EQ(compile.status, 1);
  EXPECT_EQ(compile.err, HeldLine("dict compile", pack.Path("new.idx")));
  EXPECT_EQ(rebuild.status, 1);
  EXPECT_EQ(rebuild.err, HeldLine("rebuild", pack.Path("base.dat")));
  EXPECT_FALSE(FileExists(pack.Path("other.idx")));
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(pack.Verify(pack.Path("new.idx"), pack.Path("base.dat")).status, 0);
}

// --force onto an existing file locks that file: it meets the lock of any other command on it,
// whichever dictionary or PO file it writes.
TEST(ToolLocksTest, ADictOutputReplacedWithForceMeetsTheLockOfItsFile) {
  Pack pack;
  WriteBytes(pack.Path("new.idx"), ReadBytes(pack.Path("pack.idx")));
  WriteBytes(pack.Path("ui.txt"), TextDict({{"Start", "\xBF\xAA\xCA\xBC", "m"}}));
  WriteBytes(pack.Path("keys.txt"), "Start\nQuit\n");
  ASSERT_EQ(RunTool({"dict", "export-po", pack.Path("ui.txt"), pack.Path("ui.po")}).status, 0);
  ToolProcess held;
  ASSERT_TRUE(pack.StartHeld(pack.Rebuild(pack.Path("new.idx"), pack.Path("base.dat"), true),
                             &held));
  struct Case {
    const char* command;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"dict compile", {"dict", "compile", pack.Path("ui.txt"), pack.Path("new.idx"), "--force"}},
      {"dict export-po",
       {"dict", "export-po", pack.Path("ui.txt"), pack.Path("new.idx"), "--force"}},
      {"dict update-po",
       {"dict", "update-po", pack.Path("ui.po"), pack.Path("keys.txt"), "--out",
        pack.Path("new.idx"), "--force"}},
  };
  std::vector<ToolRun> runs;
  for (const Case& c : cases) runs.push_back(RunTool(c.args));
  std::string index_held = ReadBytes(pack.Path("new.idx"));
  ToolRun done = pack.Open(&held);
  for (size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(cases[k].command);
    EXPECT_EQ(runs[k].status, 1);
    EXPECT_EQ(runs[k].err, HeldLine(cases[k].command, pack.Path("new.idx")));
  }
  EXPECT_EQ(index_held, ReadBytes(pack.Path("pack.idx")));
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(pack.Verify(pack.Path("new.idx"), pack.Path("base.dat")).status, 0);
}

// A dict command onto a new name that another command holds is refused as it starts, before it
// reads anything: not after its work, and never by replacing the other's file with --force. Its
// inputs here would fail to read, so the lock is what it meets first.
TEST(ToolLocksTest, ADictCommandOntoANameAnotherHoldsIsRefusedBeforeItReadsAnything) {
  Pack pack;
  WriteBytes(pack.Path("bad.po"), "msgid \"A\"\nmsgstr \"a\"\nmsgid \"A\"\n");
  WriteBytes(pack.Path("bad.txt"), "no dictionary\r\n");
  WriteBytes(pack.Path("keys.txt"), "Start\n");
  const std::string held_name = pack.Path("fresh.idx");
  ToolProcess held;
  ASSERT_TRUE(pack.StartHeld(pack.Rebuild(held_name, pack.Path("base.dat"), true), &held));
  struct Case {
    const char* command;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"dict compile", {"dict", "compile", pack.Path("bad.txt"), held_name, "--force"}},
      {"dict export-po", {"dict", "export-po", pack.Path("bad.txt"), held_name, "--force"}},
      {"dict import-po", {"dict", "import-po", pack.Path("bad.po"), held_name, "--force"}},
      {"dict update-po",
       {"dict", "update-po", pack.Path("bad.po"), pack.Path("keys.txt"), "--out", held_name,
        "--force"}},
      {"dict update",
       {"dict", "update", pack.Path("bad.txt"), pack.Path("keys.txt"), "--out", held_name,
        "--force"}},
  };
  std::vector<ToolRun> runs;
  for (const Case& c : cases) runs.push_back(RunTool(c.args));
  ToolRun done = pack.Open(&held);
  for (size_t k = 0; k < runs.size(); ++k) {
    SCOPED_TRACE(cases[k].command);
    EXPECT_EQ(runs[k].status, 1);
    EXPECT_EQ(runs[k].err, HeldLine(cases[k].command, held_name));
  }
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(pack.Verify(held_name, pack.Path("base.dat")).status, 0);
}

// A command killed while it holds its locks (of the pack in place, or of a new index's name)
// holds nothing: the next command onto the same files runs, and no lock file is left behind.
// On POSIX the lock file of a new name stays after a kill, blocks nothing, and goes with the next
// lock of that name.
TEST(ToolLocksTest, ACommandThatWasKilledHoldsNoLock) {
  for (const char* index_out : {"pack.idx", "out/new.idx"}) {
    SCOPED_TRACE(index_out);
    Pack pack;
    ToolProcess held;
    ASSERT_TRUE(pack.StartHeld(pack.Rebuild(pack.Path(index_out), pack.Path("base.dat"), true),
                               &held));
    ASSERT_TRUE(KillProgram(held));
    EXPECT_EQ(FinishTool(&held).status, 128 + 9);
    fs::remove(fs::u8path(pack.Path("gate-entered")));
    ToolRun next = RunTool(pack.Rebuild(pack.Path(index_out), pack.Path("base.dat"), false));
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(pack.Verify(pack.Path(index_out), pack.Path("base.dat")).status, 0);
    std::string folder = fs::u8path(pack.Path(index_out)).parent_path().u8string();
    for (const std::string& name : FolderNames(folder)) {
      EXPECT_FALSE(Contains(name, "raro-rev")) << name;
    }
  }
}

TEST(ToolLocksTest, AUsersFileNamedLikeALockStaysAndBlocksNothing) {
  Pack pack;
  WriteBytes(pack.Path("base.dat.lock"), "the translator's notes");
  WriteBytes(pack.Path("pack.idx.lock"), "more notes");
  // The second run meets whatever the first left in the folder, so a lock that outlived its
  // command would show here.
  for (int run = 0; run < 2; ++run) {
    ToolRun rebuild = RunTool(pack.Rebuild(pack.Path("pack.idx"), pack.Path("base.dat"), false));
    EXPECT_EQ(rebuild.status, 0) << rebuild.err;
  }
  EXPECT_EQ(ReadBytes(pack.Path("base.dat.lock")), "the translator's notes");
  EXPECT_EQ(ReadBytes(pack.Path("pack.idx.lock")), "more notes");
  EXPECT_EQ(pack.Verify(pack.Path("pack.idx"), pack.Path("base.dat")).status, 0);
  // The full list of names is compared: a lock file, temporary file or backup left by either
  // rebuild would add an entry.
  std::vector<std::string> names = FolderNames(pack.base);
  EXPECT_EQ(names, (std::vector<std::string>{"CHS", "base.dat", "base.dat.lock", "pack.idx",
                                             "pack.idx.lock"}));
}

// A change made to the index by something other than the tool, while a rebuild is held at the
// gate; `change` gets the path of the index.
struct BehindTheBack {
  const char* name;
  void (*change)(const std::string& index);
};

TEST(ToolLocksTest, AnIndexReplacedDuringAnInPlaceRebuildIsNotReplacedAgain) {
  const BehindTheBack changes[] = {
      {"replaced by a rename",
       [](const std::string& index) {
         // The bytes stay the same but the name now leads to a different file, so comparing
         // contents alone would miss this change. The next case is the reverse: the same name
         // rewritten with longer contents.
         WriteBytes(index + ".other", ReadBytes(index));
         fs::rename(fs::u8path(index + ".other"), fs::u8path(index));
       }},
      {"written in place", [](const std::string& index) {
         WriteBytes(index, ReadBytes(index) + "another program's bytes");
       }},
  };
  for (const BehindTheBack& change : changes) {
    SCOPED_TRACE(change.name);
    Pack pack;
    std::string base_data = ReadBytes(pack.Path("base.dat"));
    ToolProcess rebuild;
    ASSERT_TRUE(pack.StartHeld(pack.Rebuild(pack.Path("pack.idx"), pack.Path("base.dat"), true),
                               &rebuild));
    change.change(pack.Path("pack.idx"));
    // Read before the gate opens, to have the other program's version to compare with once the
    // rebuild has ended.
    std::string theirs = ReadBytes(pack.Path("pack.idx"));
    ToolRun done = pack.Open(&rebuild);

    EXPECT_EQ(done.status, 1);
    EXPECT_TRUE(Contains(done.err, "raro-rev: rebuild: '" + pack.Path("pack.idx") +
                                       "' was replaced or written by another program while "
                                       "this command ran (run this one again)"))
        << done.err;
    EXPECT_EQ(ReadBytes(pack.Path("pack.idx")), theirs);
    // The whole file is compared, not just its size: whatever the rebuild had appended must be cut
    // off again and the old bytes left untouched.
    EXPECT_EQ(ReadBytes(pack.Path("base.dat")), base_data);
  }
}

// DATA_OUT that does not exist yet is made empty and locked; a rebuild that fails removes it,
// one that succeeds leaves the pack.
TEST(ToolLocksTest, ANewDataFileIsKeptOnlyWhenTheRebuildSucceeds) {
  Pack pack;
  WriteBytes(pack.Path("CHS/ui-00000005h"), "entry five, now translated");
  WriteBytes(pack.Path("gate-module"), ModulePath());
  // The gate is open from the start, because RunTool waits for the tool to end and nothing could
  // open it meanwhile.
  WriteBytes(pack.Path("gate-open"), "");
  WriteBytes(pack.Path("gate-entered"), "1");
  WriteBytes(pack.Path("gate-append"), "three");
  // Spelled out because Pack::Rebuild uses one path for the data file read and the one written,
  // while here base.dat is read and out/new.dat is new.
  std::vector<std::string> args = {"rebuild", "--quiet", "--module", GateModulePath(),
                                   pack.Path("pack.idx"), pack.Path("base.dat"), pack.base, "ui",
                                   pack.Path("out/new.idx"), pack.Path("out/new.dat")};
  ToolRun failed = RunTool(args);
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(Contains(failed.err, "made by the call, was removed")) << failed.err;
  EXPECT_FALSE(FileExists(pack.Path("out/new.dat")));
  EXPECT_FALSE(FileExists(pack.Path("out/new.idx")));

  // Removing gate-append is the only change between the two runs, so the same arguments fail with
  // it and succeed without it. The second run again starts with neither output present, as the
  // checks above have shown.
  fs::remove(fs::u8path(pack.Path("gate-append")));
  ToolRun done = RunTool(args);
  EXPECT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(pack.Verify(pack.Path("out/new.idx"), pack.Path("out/new.dat")).status, 0);
}

}  // namespace
}  // namespace raro_test
