// raro-rev extract as a process, where a translator's files are at stake: a full disk, a killed
// run, links and FIFOs under the names it writes, and --force over translations. Every name the
// rebuild reads afterwards holds either nothing new, a whole resource, or the translation as it
// was.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/PackFixture.h"
#include "tests/TestSupport.h"
#include "tests/tool/HandPack.h"
#include "tests/tool/SmallDisk.h"
#include "tests/tool/ToolRunner.h"

namespace fs = std::filesystem;

namespace raro_test {
namespace {


// A pack written by the test and the names the rebuild reads for it below `root`.
struct PackOnDisk {
  std::vector<HandResource> resources;
  std::string index, data;

  PackOnDisk(const std::string& folder, std::vector<HandResource> all)
      : resources(std::move(all)), index(folder + "/p.idx"), data(folder + "/p.dat") {
    HandPack pack = MakeHandPack(resources);
    WriteBytes(index, pack.index);
    WriteBytes(data, pack.data);
  }
  std::string Name(const std::string& root, uint32_t i) const {
    return ReplacementName(root, "ui", i, NameFlags(resources[i]));
  }
  // The name as the tool prints it.
  std::string Printed(const std::string& root, uint32_t i) const {
    std::string name = Name(root, i);
    return AsToolPrintsIt(root + "\\CHS\\" + name.substr(name.rfind('/') + 1));
  }
  std::vector<std::string> Extract(const std::string& root) const {
    return {"extract", index, data, root, "ui"};
  }
};

// The names in `folder`, sorted; a missing folder has none. Nothing is opened.
std::set<std::string> NamesIn(const std::string& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(fs::u8path(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    names.insert(it->path().filename().u8string());
  }
  return names;
}

// Every name the rebuild reads under `root` is missing or holds its whole resource; the failure
// names the first that does not.
std::string FirstCutOrEmptyFile(const PackOnDisk& pack, const std::string& root) {
  for (uint32_t i = 0; i < pack.resources.size(); ++i) {
    std::string name = pack.Name(root, i);
    if (!FileExists(name)) continue;
    std::string bytes = ReadBytes(name);
    if (bytes != pack.resources[i].bytes) {
      return name + " holds " + std::to_string(bytes.size()) + " bytes, not its " +
             std::to_string(pack.resources[i].bytes.size());
    }
  }
  return "";
}

// Ten compressed resources of 12 KiB.
std::vector<HandResource> TwelveKiBResources() {
  std::vector<HandResource> all;
  for (uint32_t i = 0; i < 10; ++i) all.push_back({SampleBytes(12 << 10, 70 + i), false, 0});
  return all;
}

// The pack beside a small disk that is ROOT.
class ToolExtractDiskTest : public ::testing::Test {
 protected:
  TempDir dir;
  PackOnDisk pack{dir.Path("pack"), TwelveKiBResources()};
  SmallDisk disk{dir.Path("disk")};
  const std::string root = disk.folder;

  void SetUp() override {
    if (!disk.mounted) GTEST_SKIP() << disk.why_not;
  }
};

TEST_F(ToolExtractDiskTest, AFullDiskLeavesNoEmptyOrCutFileAndTheRebuildFindsNothing) {
  fs::create_directories(root + "/CHS");
  disk.Fill();

  ToolRun run = RunTool(pack.Extract(root));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(run.out, "extracted 0 of 10 resources into '" + AsToolPrintsIt(root + "\\CHS") +
                         "'; 10 skipped\n");
  std::vector<std::string> lines = SplitLines(run.err);
  ASSERT_EQ(lines.size(), 10u) << run.err;
  EXPECT_EQ(lines[0], "raro-rev: extract: entry 0: cannot write '" + pack.Printed(root, 0) +
                          "': " + lines[0].substr(lines[0].find("': ") + 3));
  EXPECT_TRUE(Contains(lines[0], "the disk is full")) << lines[0];
  EXPECT_TRUE(Contains(lines[0], "no file was made under its name")) << lines[0];
  EXPECT_EQ(NamesIn(root + "/CHS"), std::set<std::string>{}) << "a file was left behind";

  ToolRun rebuild = RunTool({"rebuild", pack.index, pack.data, root, "ui", dir.Path("new.idx"),
                             dir.Path("new.dat")});
  EXPECT_EQ(rebuild.status, 1);
  EXPECT_TRUE(Contains(rebuild.err, "nothing to rebuild")) << rebuild.err;
  EXPECT_FALSE(FileExists(dir.Path("new.idx")));
}

// Room for a few of the files: those that fit are whole, the rest are not there, and the pack
// rebuilt from them verifies against them.
TEST_F(ToolExtractDiskTest, ADiskThatFillsUpMidwayKeepsTheWholeFilesOnly) {
  fs::create_directories(root + "/CHS");
  disk.Fill(40 << 10);

  ToolRun run = RunTool(pack.Extract(root));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(FirstCutOrEmptyFile(pack, root), "");
  size_t whole = 0;
  for (uint32_t i = 0; i < 10; ++i) whole += FileExists(pack.Name(root, i)) ? 1 : 0;
  EXPECT_GT(whole, 0u);
  EXPECT_LT(whole, 10u);
  EXPECT_TRUE(Contains(run.out, "extracted " + std::to_string(whole) + " of 10 resources"))
      << run.out;
  EXPECT_EQ(NamesIn(root + "/CHS").size(), whole) << "a temporary file was left behind";

  WriteBytes(dir.Path("new.dat"), ReadBytes(pack.data));
  ToolRun rebuild = RunTool({"rebuild", "--quiet", pack.index, dir.Path("new.dat"), root, "ui",
                             dir.Path("new.idx"), dir.Path("new.dat")});
  ASSERT_EQ(rebuild.status, 0) << rebuild.err;
  ToolRun verify = RunTool({"verify", dir.Path("new.idx"), dir.Path("new.dat"), root, "ui"});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
}

TEST_F(ToolExtractDiskTest, ForceOnAFullDiskKeepsTheTranslationAsItWas) {
  const std::string translation(60, 't');
  WriteBytes(pack.Name(root, 0), translation);
  disk.Fill();

  std::vector<std::string> args = pack.Extract(root);
  args.insert(args.end(), {"--force", "--only", "0"});
  ToolRun run = RunTool(args);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(Contains(run.err, "'" + pack.Printed(root, 0) + "' was left as it was")) << run.err;
  EXPECT_EQ(ReadBytes(pack.Name(root, 0)), translation);
  EXPECT_EQ(NamesIn(root + "/CHS"), std::set<std::string>{"ui-00000000h"});
}

void Kill(ToolProcess* process) {
#ifdef _WIN32
  TerminateProcess(reinterpret_cast<HANDLE>(process->id), 137);
#else
  kill(static_cast<pid_t>(process->id), SIGKILL);
#endif
}

// Killed at different moments of its writes, extract never leaves an empty or cut file under a
// name the rebuild reads. Each trial kills it as soon as a new name shows in CHS/, the moment a
// file is being written, after more files each time.
TEST(ToolExtractTest, AKilledExtractLeavesNoEmptyOrCutFile) {
  TempDir dir;
  std::vector<HandResource> big;
  for (uint32_t i = 0; i < 16; ++i) big.push_back({std::string(4 << 20, char('a' + i)), true, 0});
  PackOnDisk pack(dir.Path("pack"), big);
  int killed_midway = 0;
  for (size_t trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    const std::string root = dir.Path("root" + std::to_string(trial));
    ToolProcess process = StartTool(pack.Extract(root));
    const size_t names = 1 + 2 * trial;
    auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (NamesIn(root + "/CHS").size() < names && std::chrono::steady_clock::now() < give_up) {
      std::this_thread::yield();
    }
    Kill(&process);
    ToolRun run = FinishTool(&process);
    if (run.status != 0) ++killed_midway;
    EXPECT_EQ(FirstCutOrEmptyFile(pack, root), "");
  }
  std::cout << killed_midway << " of 6 runs were killed before they ended" << std::endl;
}

// What a test can make stand under a replacement name; false when this system cannot make it.
enum class Stand { kLinkOutside, kDanglingLink, kFifo };

bool MakeStanding(Stand stand, const std::string& name, const std::string& target) {
  std::error_code ec;
  fs::create_directories(fs::u8path(name).parent_path(), ec);
  switch (stand) {
    case Stand::kLinkOutside:
    case Stand::kDanglingLink:
      fs::create_symlink(fs::u8path(target), fs::u8path(name), ec);
      return !ec;
    case Stand::kFifo:
#ifdef _WIN32
      return false;
#else
      return mkfifo(name.c_str(), 0644) == 0;
#endif
  }
  return false;
}

// A run that would hang stops after a minute (natively; Windows has no FIFO to hang on).
ToolRun RunWithTimeout(const std::vector<std::string>& args) {
  if (ToolRunsOnWindows()) return RunTool(args);
  std::vector<std::string> argv = {"timeout", "60", ToolPath()};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(argv);
}

TEST(ToolExtractTest, LinksAndFifosUnderItsNamesAreRefusedWhateverTheOptions) {
  struct Case {
    const char* what;
    Stand stand;
    const char* kind;
  };
  const Case cases[] = {
      {"a link to a file outside CHS", Stand::kLinkOutside, "a symbolic link"},
      {"a dangling link", Stand::kDanglingLink, "a symbolic link"},
      {"a FIFO", Stand::kFifo, "a FIFO"},
  };
  int made = 0;
  for (const Case& c : cases) {
    for (const char* option : {"", "--force", "--skip-existing"}) {
      SCOPED_TRACE(std::string(c.what) + " " + option);
      TempDir dir;
      PackOnDisk pack(dir.Path("pack"), TwelveHandResources());
      const std::string root = dir.Path("work");
      const std::string outside = dir.Path("glossary.txt");
      const std::string target = c.stand == Stand::kDanglingLink ? dir.Path("made.txt") : outside;
      WriteBytes(outside, "a glossary of terms\n");
      WriteBytes(pack.Name(root, 0), "a translation");
      if (!MakeStanding(c.stand, pack.Name(root, 3), target)) {
        std::cout << "skipped: this system cannot make " << c.what << std::endl;
        continue;
      }
      ++made;
      std::vector<std::string> args = pack.Extract(root);
      if (*option != '\0') args.push_back(option);
      ToolRun run = RunWithTimeout(args);
      EXPECT_EQ(run.status, 1) << run.err;
      std::vector<std::string> lines = SplitLines(run.err);
      ASSERT_EQ(lines.size(), 2u) << run.err;
      EXPECT_EQ(lines[0], "raro-rev: extract: 1 name to write in '" +
                              AsToolPrintsIt(root + "\\CHS") +
                              "' holds no regular file; nothing was written (neither --force nor "
                              "--skip-existing writes there). Remove or rename them:");
      EXPECT_EQ(lines[1], "  '" + pack.Printed(root, 3) + "': " + c.kind);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(ReadBytes(outside), "a glossary of terms\n");
      EXPECT_FALSE(FileExists(dir.Path("made.txt")));
      EXPECT_EQ(ReadBytes(pack.Name(root, 0)), "a translation");
      EXPECT_EQ(NamesIn(root + "/CHS"),
                (std::set<std::string>{"ui-00000000h", "ui-00000003h"}));
    }
  }
  if (made == 0) {
    GTEST_SKIP() << "this system makes neither symbolic links nor FIFOs for a test (Windows has "
                    "no FIFOs, and a link needs a privilege there; Wine 8's CreateSymbolicLinkW "
                    "makes none)";
  }
}

// A folder in the way is refused as a link is, and so is a backup name --force cannot use.
TEST(ToolExtractTest, AFolderUnderANameOrItsBackupIsRefused) {
  TempDir dir;
  PackOnDisk pack(dir.Path("pack"), TwelveHandResources());
  const std::string root = dir.Path("work");
  fs::create_directories(fs::u8path(pack.Name(root, 2)));
  WriteBytes(pack.Name(root, 5), "a translation");
  fs::create_directories(fs::u8path(pack.Name(root, 5) + ".bak"));
  std::vector<std::string> args = pack.Extract(root);
  args.push_back("--force");
  ToolRun run = RunTool(args);
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines = SplitLines(run.err);
  ASSERT_EQ(lines.size(), 3u) << run.err;
  EXPECT_TRUE(Contains(lines[0], "2 names to write in")) << lines[0];
  EXPECT_EQ(lines[1], "  '" + pack.Printed(root, 2) + "': a folder");
  EXPECT_EQ(lines[2], "  '" + pack.Printed(root, 5) +
                          ".bak': a folder, where --force would keep '" + pack.Printed(root, 5) +
                          "'");
  EXPECT_EQ(ReadBytes(pack.Name(root, 5)), "a translation");
  EXPECT_EQ(NamesIn(root + "/CHS").size(), 3u);
}

TEST(ToolExtractTest, ForceKeepsEveryDifferingTranslationAsBak) {
  TempDir dir;
  PackOnDisk pack(dir.Path("pack"), TwelveHandResources());
  const std::string root = dir.Path("work");
  auto translated = [](uint32_t i) { return SampleBytes(60 + i, 500 + i); };
  for (uint32_t i : {0u, 1u, 11u}) WriteBytes(pack.Name(root, i), translated(i));
  WriteBytes(pack.Name(root, 0) + ".bak", "an older backup");
  WriteBytes(pack.Name(root, 6), pack.resources[6].bytes);  // as in the pack already
#ifndef _WIN32
  chmod(pack.Name(root, 1).c_str(), 0600);
#endif

  ToolRun refused = RunTool(pack.Extract(root));
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(Contains(refused.err, "or --force to replace them (each that differs from the pack "
                                    "is kept as NAME.bak)"))
      << refused.err;

  std::vector<std::string> force = pack.Extract(root);
  force.push_back("--force");
  ToolRun run = RunTool(force);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "extracted 12 of 12 resources into '" + AsToolPrintsIt(root + "\\CHS") +
                         "'; kept 3 translations as NAME.bak\n");
  for (uint32_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ReadBytes(pack.Name(root, i)), pack.resources[i].bytes);
    bool was_translated = i == 0 || i == 1 || i == 11;
    EXPECT_EQ(FileExists(pack.Name(root, i) + ".bak"), was_translated);
    if (was_translated) {
      EXPECT_EQ(ReadBytes(pack.Name(root, i) + ".bak"), translated(i));
    }
  }
#ifndef _WIN32
  struct stat kept;
  ASSERT_EQ(stat((pack.Name(root, 1) + ".bak").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_mode & 0777, 0600u) << "the backup is the translation's own file";
#endif
  EXPECT_EQ(NamesIn(root + "/CHS").size(), 15u);

  // Again: every file holds its resource, so nothing is kept and the backups stay.
  ToolRun again = RunTool(force);
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "extracted 12 of 12 resources into '" + AsToolPrintsIt(root + "\\CHS") +
                           "'\n");
  EXPECT_EQ(ReadBytes(pack.Name(root, 11) + ".bak"), translated(11));
}

// The backup --force would make is never the pack it reads.
TEST(ToolExtractTest, ABackupNameThatIsThePackIsRefused) {
  TempDir dir;
  PackOnDisk pack(dir.Path("pack"), TwelveHandResources());
  const std::string root = dir.Path("work");
  WriteBytes(pack.Name(root, 2), "a translation");
  const std::string index = pack.Name(root, 2) + ".bak";
  WriteBytes(index, ReadBytes(pack.index));
  ToolRun run = RunTool({"extract", index, pack.data, root, "ui", "--force"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(SplitLines(run.err),
            std::vector<std::string>{"raro-rev: extract: entry 2 would have its file kept as '" +
                                     pack.Printed(root, 2) + ".bak', which is INDEX '" + index +
                                     "'; move the pack out of '" + AsToolPrintsIt(root + "\\CHS") +
                                     "'; nothing was written"});
  EXPECT_EQ(ReadBytes(index), ReadBytes(pack.index));
  EXPECT_EQ(ReadBytes(pack.Name(root, 2)), "a translation");
  EXPECT_EQ(NamesIn(root + "/CHS").size(), 2u);
}

TEST(ToolExtractTest, ABackupNameHeldByALinkIsRefused) {
  TempDir dir;
  PackOnDisk pack(dir.Path("pack"), TwelveHandResources());
  const std::string root = dir.Path("work");
  const std::string outside = dir.Path("glossary.txt");
  WriteBytes(outside, "a glossary of terms\n");
  WriteBytes(pack.Name(root, 4), "a translation");
  if (!MakeStanding(Stand::kLinkOutside, pack.Name(root, 4) + ".bak", outside)) {
    GTEST_SKIP() << "this system makes no symbolic link for the test (a privilege on Windows; "
                    "Wine 8's CreateSymbolicLinkW makes none)";
  }
  std::vector<std::string> args = pack.Extract(root);
  args.push_back("--force");
  ToolRun run = RunTool(args);
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines = SplitLines(run.err);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_EQ(lines[1], "  '" + pack.Printed(root, 4) +
                          ".bak': a symbolic link, where --force would keep '" +
                          pack.Printed(root, 4) + "'");
  EXPECT_EQ(ReadBytes(outside), "a glossary of terms\n");
  EXPECT_EQ(ReadBytes(pack.Name(root, 4)), "a translation");
  EXPECT_EQ(NamesIn(root + "/CHS").size(), 2u);
}

}  // namespace
}  // namespace raro_test
