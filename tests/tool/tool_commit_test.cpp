// How every writer of the tool commits its files, seen through its file calls: the traced build
// (raro-rev-traced, tools/raro-rev/system/file_call_hooks.cpp) records them, and interrupts the
// run just before a chosen one. Two tables for each writer (rebuild, compact, extract, an
// in-place dictionary edit, a dictionary and a PO file written): an interrupt at each step of
// the commit leaves the old files or the new ones, and says which; and the durable calls come
// in the order a power cut needs (a file's bytes flushed before it takes its name, the data
// before the index that points into it, the folder flushed after the last rename into it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/tool/FolderSnapshot.h"
#include "tests/tool/HandPack.h"
#include "tests/tool/ToolRunner.h"

namespace fs = std::filesystem;

namespace raro_test {
namespace {

constexpr char kTemporaryMark[] = ".raro-rev-tmp-";

std::string TracedToolPath() {
  fs::path tool = fs::u8path(ToolPath());
  return tool.replace_filename("raro-rev-traced" + tool.extension().u8string()).u8string();
}


// One recorded call: its kind, the file (or folder) it named, and the second name of a rename or
// a link.
struct Call {
  std::string kind, path, second;
};

std::vector<Call> ReadTrace(const std::string& path) {
  std::vector<Call> calls;
  std::istringstream lines(ReadBytes(path));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.size() < 4 || w.back() != "ok") continue;
    Call call{w[1], w[2], w.size() > 4 ? w[3] : ""};
    calls.push_back(call);
  }
  return calls;
}

bool IsTemporary(const std::string& path) { return Contains(path, kTemporaryMark); }

// The folder of a name as the tool spells it ("." for a bare name).
std::string FolderOfName(const std::string& path) {
  std::string folder = fs::u8path(path).parent_path().u8string();
  return folder.empty() ? "." : folder;
}

// The examples' pack, its translations and its dictionary in `dir`, which becomes the current
// folder: ROOT ".", PREFIX "ui".
void CopyExamples(const TempDir& dir) {
  fs::copy(fs::u8path(ExamplesDir()), dir.root(), fs::copy_options::recursive);
}

struct Writer {
  const char* name;
  std::function<void()> setup;  // in the current folder, after CopyExamples
  std::vector<std::string> args;
  // The file a data file's bytes go to before an index that points into it takes its name; empty
  // where the writer writes no pack.
  std::string data, index;
};

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"rebuild", [] {},
       {"rebuild", "--quiet", "ui.idx", "ui.dat", ".", "ui", "ui.idx", "ui.dat"}, "ui.dat",
       "ui.idx"},
      {"compact",
       [] {
         WriteBytes("c.idx", ReadBytes("ui.idx"));
         WriteBytes("c.dat", ReadBytes("ui.dat"));
       },
       {"compact", "--force", "ui.idx", "ui.dat", "c.idx", "c.dat"}, "c.dat", "c.idx"},
      {"extract", [] { WriteBytes("x/CHS/ui-00000001h", "a translation"); },
       {"extract", "--force", "ui.idx", "ui.dat", "x", "ui"}, "", ""},
      {"dict-in-place", [] {}, {"dict", "add", "dict.txt", "Zebra", "x", "m", "--in-place"}, "",
       ""},
      {"dict-compile", [] { WriteBytes("d.bin", "an old file"); },
       {"dict", "compile", "--force", "dict.txt", "d.bin"}, "", ""},
      {"export-po", [] { WriteBytes("d.po", "an old file"); },
       {"dict", "export-po", "--force", "dict.txt", "d.po"}, "", ""},
  };
  return writers;
}

const Writer& FindWriter(const std::string& name) {
  for (const Writer& writer : Writers()) {
    if (name == writer.name) return writer;
  }
  static Writer none{"", [] {}, {}, "", ""};
  return none;
}

// A writer run in a fresh copy of the examples, through the traced build with `environment`.
struct Scene {
  TempDir dir;
  FolderSnapshot before;
  ToolRun run;
  FolderSnapshot after;

  Scene(const Writer& writer, std::map<std::string, std::string> environment) {
    CopyExamples(dir);
    ScopedCurrentDir here(dir.root());
    writer.setup();
    before = SnapshotFolder(dir.root().u8string());
    std::vector<std::string> argv = {TracedToolPath()};
    argv.insert(argv.end(), writer.args.begin(), writer.args.end());
    {
      ScopedEnvironment armed(std::move(environment));
      run = RunProgram(argv);
    }
    after = SnapshotFolder(dir.root().u8string());
  }
};

// The files as an uninterrupted run of `writer` leaves them.
const FolderSnapshot& Finished(const Writer& writer) {
  static std::map<std::string, FolderSnapshot> finished;
  auto found = finished.find(writer.name);
  if (found != finished.end()) return found->second;
  Scene scene(writer, {});
  EXPECT_EQ(scene.run.status, 0) << writer.name << ": " << scene.run.err;
  return finished[writer.name] = scene.after;
}

enum class Left {
  kOld,      // every file as it was
  kNew,      // every file as a finished run leaves it
  kEach,     // each file as it was or as a finished run leaves it, none cut
};

std::string Temporaries(const FolderSnapshot& files) {
  std::string found;
  for (const auto& entry : files) {
    if (IsTemporary(entry.first)) found += " " + entry.first;
  }
  return found;
}

// A snapshot with the first line of each text dictionary dropped: the save writes the time of
// day there, which differs between two runs.
FolderSnapshot WithoutSaveTimes(FolderSnapshot files) {
  for (auto& entry : files) {
    std::string& bytes = entry.second;
    // SnapshotFolder keeps a file as "file " and its bytes.
    if (bytes.rfind("file Vorpenhale VPHStringDict", 0) == 0) bytes.erase(5, bytes.find('\n') - 5);
  }
  return files;
}

// Empty when `files` are what `left` says, else what is wrong.
std::string CheckLeft(Left left, const FolderSnapshot& as_it_was, const FolderSnapshot& written,
                      const FolderSnapshot& ended) {
  if (!Temporaries(written).empty()) return "temporary files left:" + Temporaries(written);
  const FolderSnapshot before = WithoutSaveTimes(as_it_was);
  const FolderSnapshot files = WithoutSaveTimes(written);
  const FolderSnapshot finished = WithoutSaveTimes(ended);
  switch (left) {
    case Left::kOld:
      return SnapshotDifference(before, files);
    case Left::kNew:
      return SnapshotDifference(finished, files);
    case Left::kEach:
      for (const auto& [name, bytes] : files) {
        auto old = before.find(name);
        auto now = finished.find(name);
        bool as_old = old != before.end() && old->second == bytes;
        bool as_new = now != finished.end() && now->second == bytes;
        if (!as_old && !as_new) return "'" + name + "' is neither as it was nor as it ends";
      }
      for (const auto& entry : before) {
        if (files.count(entry.first) == 0) return "gone: " + entry.first;
      }
      return "";
  }
  return "";
}

struct InterruptRow {
  const char* writer;
  const char* at;     // RARO_REV_INTERRUPT_AT: just before this call
  int status;
  Left left;
  const char* words;  // on standard error; empty: nothing
};

// An interrupt at each step of every writer's commit: before the commit (130, one line saying
// what was left as it was, the old files), and from the rename that commits on (the run
// finishes: 0, the new files). The steps are the durable calls of each writer's trace (the
// order table below pins them).
const InterruptRow kInterruptRows[] = {
    {"rebuild", "open-new:1", 130, Left::kOld, "raro-rev: interrupted; 'ui.idx' was left as it was\n"},
    {"rebuild", "fsync:1", 130, Left::kOld,
     "raro-rev: interrupted; 'ui.idx' was left as it was, 'ui.dat' was cut back to its 1633 bytes\n"},
    {"rebuild", "fsync:2", 130, Left::kOld,
     "raro-rev: interrupted; 'ui.idx' was left as it was, 'ui.dat' was cut back to its 1633 bytes\n"},
    {"rebuild", "rename:1", 0, Left::kNew, ""},
    {"rebuild", "fsync-folder:1", 0, Left::kNew, ""},
    {"compact", "write:1", 130, Left::kOld,
     "raro-rev: interrupted; 'c.dat' was left as it was, 'c.idx' was left as it was\n"},
    {"compact", "fsync:1", 0, Left::kNew, ""},
    {"compact", "rename:1", 0, Left::kNew, ""},
    {"compact", "fsync:2", 0, Left::kNew, ""},
    {"compact", "rename:2", 0, Left::kNew, ""},
    {"compact", "fsync-folder:2", 0, Left::kNew, ""},
    {"extract", "open-new:1", 130, Left::kOld,
     "raro-rev: interrupted; 'x/CHS/ui-00000000h' was not written\n"},
    {"extract", "write:12", 130, Left::kOld, "raro-rev: interrupted; 'x/CHS/ui-00000000h' was not"},
    {"extract", "syncfs:1", 130, Left::kOld, "raro-rev: interrupted; 'x/CHS/ui-00000000h' was not"},
    {"extract", "link:1", 130, Left::kOld, "raro-rev: interrupted; 'x/CHS/ui-00000000h' was not"},
    {"extract", "rename:1", 130, Left::kOld, "raro-rev: interrupted; 'x/CHS/ui-00000000h' was not"},
    {"extract", "fsync-folder:1", 130, Left::kEach,
     "raro-rev: interrupted; 'x/CHS/ui-00000000h' was not"},
    // The renames of a batch are one step: an interrupt among them waits for the last, and says
    // what stays.
    {"extract", "rename:2", 130, Left::kNew,
     "raro-rev: interrupted; 12 files written into 'x/CHS' stay\n"},
    {"extract", "rename:7", 130, Left::kNew,
     "raro-rev: interrupted; 12 files written into 'x/CHS' stay\n"},
    {"extract", "fsync-folder:2", 0, Left::kNew, ""},
    {"dict-in-place", "fsync:1", 130, Left::kOld,
     "raro-rev: interrupted; 'dict.txt' was left as it was, 'dict.txt.bak' was not written\n"},
    {"dict-in-place", "rename:1", 0, Left::kNew, ""},
    {"dict-in-place", "fsync:2", 0, Left::kNew, ""},
    {"dict-in-place", "rename:2", 0, Left::kNew, ""},
    {"dict-in-place", "fsync-folder:2", 0, Left::kNew, ""},
    {"dict-compile", "fsync:1", 130, Left::kOld,
     "raro-rev: interrupted; 'd.bin' was left as it was\n"},
    {"dict-compile", "rename:1", 0, Left::kNew, ""},
    {"dict-compile", "fsync-folder:1", 0, Left::kNew, ""},
    {"export-po", "fsync:1", 130, Left::kOld, "raro-rev: interrupted; 'd.po' was left as it was\n"},
    {"export-po", "rename:1", 0, Left::kNew, ""},
    {"export-po", "fsync-folder:1", 0, Left::kNew, ""},
};

// `words` with the separator the tool writes in the names it composes ("x\\CHS" on Windows).
std::string WithToolSeparators(std::string words) {
  if (ToolRunsOnWindows()) std::replace(words.begin(), words.end(), '/', '\\');
  return words;
}

TEST(ToolCommitTest, AnInterruptAtEachStepOfTheCommitLeavesTheOldFilesOrTheNew) {
  for (const InterruptRow& row : kInterruptRows) {
    SCOPED_TRACE(std::string(row.writer) + " interrupted before " + row.at);
    // A call Windows does not make (it flushes each file instead of the volume).
    if (ToolRunsOnWindows() && std::string(row.at).rfind("syncfs:", 0) == 0) continue;
    const std::string words = WithToolSeparators(row.words);
    const Writer& writer = FindWriter(row.writer);
    ASSERT_FALSE(writer.args.empty());
    const FolderSnapshot& finished = Finished(writer);
    Scene scene(writer, {{"RARO_REV_INTERRUPT_AT", row.at}});
    EXPECT_EQ(scene.run.status, row.status) << scene.run.err;
    // The tool's own lines; the library's progress lines of a rebuild go before them.
    std::string said;
    for (const std::string& line : SplitLines(scene.run.err)) {
      if (line.rfind("raro-rev: ", 0) == 0) said += line + "\n";
    }
    if (row.status == 0 || words.back() == '\n') {
      EXPECT_EQ(said, words);
    } else {
      EXPECT_TRUE(Contains(said, words)) << said;
    }
    EXPECT_EQ(CheckLeft(row.left, scene.before, scene.after, finished), "");
  }
}

// update-po of a file of more than a part: gettext reads copies of its parts from the folder for
// temporary files, and the merged file is read back a part at a time. An interrupt at any file
// call of the run removes every one of those and names none of them: only the user's file.
TEST(ToolCommitTest, AnInterruptOfUpdatePoInPartsNamesOnlyTheUsersFile) {
  TempDir dir;
  std::string old_po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  std::string keys;
  for (int i = 0; i < 25000; ++i) {
    old_po += "\nmsgid \"Key number " + std::to_string(i) + " of the game\"\nmsgstr \"x\"\n";
    keys += "Key number " + std::to_string(i) + " of the game" + (i % 3 == 0 ? "!" : "") + "\n";
  }
  ASSERT_GT(old_po.size(), size_t{1} << 20);
  WriteBytes(dir.Path("work/old.po"), old_po);
  WriteBytes(dir.Path("work/keys.txt"), keys);
  fs::create_directories(fs::u8path(dir.Path("tmp")));
  const std::string tmp = dir.Path("tmp");
  const std::vector<std::string> argv = {TracedToolPath(), "dict", "update-po", "-q",
                                         "old.po", "keys.txt", "--out", "new.po"};
  ScopedCurrentDir here(fs::u8path(dir.Path("work")));
  const FolderSnapshot before = SnapshotFolder(dir.Path("work"));
  size_t interrupted = 0;
  for (const char* call : {"open-new", "write"}) {
    for (int n = 1;; ++n) {
      const std::string at = std::string(call) + ":" + std::to_string(n);
      SCOPED_TRACE(at);
      ToolRun run;
      {
        ScopedEnvironment armed(
            {{"RARO_REV_INTERRUPT_AT", at}, {"TMPDIR", tmp}, {"TMP", tmp}, {"TEMP", tmp}});
        run = RunProgram(argv);
      }
      if (run.status == 0) break;  // past the last such call: the merge finished
      ++interrupted;
      EXPECT_EQ(run.status, 130) << run.err;
      EXPECT_TRUE(run.err == "raro-rev: interrupted; no file was changed\n" ||
                  run.err == "raro-rev: interrupted; 'new.po' was not written\n")
          << run.err;
      EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(dir.Path("work"))), "");
      EXPECT_EQ(SnapshotFolder(tmp), FolderSnapshot{});
      ASSERT_LT(n, 50);
    }
    std::error_code ignored;
    fs::remove(fs::u8path(dir.Path("work/new.po")), ignored);
  }
  EXPECT_GE(interrupted, 8u);  // the copies read, the file written, its parts read back
}

// extract writes thousands of files in batches: an interrupt between two batches leaves the
// first batch's files under their names, says so, and removes the second's temporary files.
TEST(ToolCommitTest, AnInterruptBetweenTwoBatchesOfExtractKeepsTheFirstAndSaysSo) {
  constexpr uint32_t kCount = 4096 + 10;  // a batch and a bit
  std::vector<HandResource> resources;
  for (uint32_t i = 0; i < kCount; ++i) {
    resources.push_back({std::string(16 + i % 32, static_cast<char>('a' + i % 26)), true, 0});
  }
  HandPack pack = MakeHandPack(resources);
  TempDir dir;
  ScopedCurrentDir here(dir.root());
  WriteBytes("big.idx", pack.index);
  WriteBytes("big.dat", pack.data);
  ToolRun run;
  {
    ScopedEnvironment armed(
        std::map<std::string, std::string>{{"RARO_REV_INTERRUPT_AT", "open-new:4097"}});
    run = RunProgram({TracedToolPath(), "extract", "big.idx", "big.dat", "x", "ui"});
  }
  EXPECT_EQ(run.status, 130);
  EXPECT_EQ(SplitLines(run.err).back(),
            WithToolSeparators("raro-rev: interrupted; 4096 files written into 'x/CHS' stay, "
                               "'x/CHS/ui-00001000h-un' was not written"));
  // Later in the second batch ten temporaries are in flight: the line names eight of them and
  // counts the rest, so that it stays one line however many there are.
  ToolRun late;
  {
    ScopedEnvironment armed(
        std::map<std::string, std::string>{{"RARO_REV_INTERRUPT_AT", "open-new:4106"}});
    late = RunProgram({TracedToolPath(), "extract", "big.idx", "big.dat", "y", "ui"});
  }
  EXPECT_EQ(late.status, 130);
  const std::string line = SplitLines(late.err).back();
  size_t named = 0;
  for (size_t at = line.find("' was not written"); at != std::string::npos;
       at = line.find("' was not written", at + 1)) {
    ++named;
  }
  EXPECT_EQ(named, 8u) << line;
  EXPECT_NE(line.find(", and likewise for 2 more files"), std::string::npos) << line;
  FolderSnapshot files = SnapshotFolder(dir.Path("x/CHS"));
  EXPECT_EQ(Temporaries(files), "");
  EXPECT_EQ(files.size(), 4096u);
  for (uint32_t i : {0u, 4095u}) {
    char name[32];
    snprintf(name, sizeof(name), "ui-%08Xh-un", i);  // raw resources
    EXPECT_EQ(files.count(name) ? files.at(name) : "", "file " + resources[i].bytes) << name;
  }
}

struct FailureRow {
  const char* writer;
  const char* at;     // RARO_REV_FAIL_AT: this call fails
  bool posix_only;    // a call Windows does not make (syncfs)
  const char* words;  // in the tool's line on standard error
};

// A call of the commit that fails (an I/O error) fails the command, says so in one line naming
// the file a person asked for, and leaves every file as it was.
const FailureRow kFailureRows[] = {
    {"rebuild", "fsync:1", false, "raro-rev: rebuild: cannot write 'ui.dat' to the disk: "},
    {"rebuild", "rename:1", false,
     "raro-rev: rebuild: cannot give the written file its name 'ui.idx': "},
    {"compact", "fsync:1", false, "raro-rev: compact: cannot write '"},
    {"extract", "syncfs:1", true, "raro-rev: extract: cannot write the files in 'x/CHS' to the disk: "},
    {"dict-in-place", "rename:1", false, "cannot give the written file its name 'dict.txt.bak'"},
    {"dict-compile", "rename:1", false, "cannot give the written file its name 'd.bin': "},
    {"export-po", "fsync:1", false, "raro-rev: dict export-po: cannot write 'd.po' to the disk: "},
};

TEST(ToolCommitTest, AFailedCallOfTheCommitFailsTheCommandAndChangesNothing) {
  for (const FailureRow& row : kFailureRows) {
    SCOPED_TRACE(std::string(row.writer) + " with " + row.at + " failing");
    if (row.posix_only && ToolRunsOnWindows()) continue;
    const Writer& writer = FindWriter(row.writer);
    ASSERT_FALSE(writer.args.empty());
    Scene scene(writer, {{"RARO_REV_FAIL_AT", row.at}});
    EXPECT_EQ(scene.run.status, 1) << scene.run.err;
    EXPECT_TRUE(Contains(scene.run.err, row.words)) << scene.run.err;
    EXPECT_FALSE(Contains(scene.run.err, kTemporaryMark)) << scene.run.err;
    EXPECT_EQ(CheckLeft(Left::kOld, scene.before, scene.after, scene.before), "");
  }
}

// Every writer, traced: each file that takes its name by a rename had its bytes flushed after
// they were written and before the rename (fsync of it, or of the whole volume); a data file
// is flushed before the index that points into it takes its name; each folder that got a name
// is flushed after the last rename into it.
TEST(ToolCommitTest, EveryWriterFlushesTheBytesBeforeTheNameAndTheFolderAfter) {
  for (const Writer& writer : Writers()) {
    SCOPED_TRACE(writer.name);
    TempDir traces;
    std::string trace = traces.Path("trace.txt");
    Scene scene(writer, {{"RARO_REV_TRACE", trace}});
    ASSERT_EQ(scene.run.status, 0) << scene.run.err;
    std::vector<Call> calls = ReadTrace(trace);
    ASSERT_FALSE(calls.empty());
    std::map<std::string, size_t> last_write, last_flush, last_rename_into;
    size_t last_volume_flush = 0, renames = 0;
    for (size_t k = 1; k <= calls.size(); ++k) {
      const Call& call = calls[k - 1];
      if (call.kind == "write" || call.kind == "open-new") last_write[call.path] = k;
      if (call.kind == "fsync") last_flush[call.path] = k;
      // A second name of a file has that file's bytes, written and flushed when it was.
      if (call.kind == "link") {
        last_write[call.second] = last_write[call.path];
        last_flush[call.second] = std::max(last_flush[call.path], last_write[call.path] + 1);
        if (last_write[call.path] > last_flush[call.path]) last_flush[call.second] = 0;
      }
      if (call.kind == "syncfs") last_volume_flush = k;
      if (call.kind == "fsync-folder") {
        last_rename_into.erase(call.path);
      }
      if (call.kind != "rename" || !IsTemporary(call.path)) continue;
      ++renames;
      size_t written = last_write[call.path];
      size_t flushed = std::max(last_flush[call.path], last_volume_flush);
      EXPECT_TRUE(flushed > written)
          << "'" << call.path << "' took the name '" << call.second << "' (call " << k
          << ") without its bytes flushed";
      last_rename_into[FolderOfName(call.second)] = k;
      if (!writer.index.empty() && call.second == writer.index) {
        size_t data_flushed = std::max(last_flush[writer.data], last_volume_flush);
        for (const auto& [path, when] : last_flush) {
          if (Contains(path, writer.data + kTemporaryMark)) {
            data_flushed = std::max(data_flushed, when);
          }
        }
        EXPECT_GT(data_flushed, 0u)
            << "the index '" << writer.index << "' took its name before '" << writer.data
            << "' was flushed";
      }
    }
    EXPECT_GT(renames, 0u);
    for (const auto& [folder, when] : last_rename_into) {
      ADD_FAILURE() << "the folder '" << folder << "' was not flushed after the rename at call "
                    << when;
    }
  }
}

}  // namespace
}  // namespace raro_test
