// raro-rev never reports success for work it did not do and never destroys a translator's files:
// every refusal leaves every file as it was, one rebuild at a time writes into a data file,
// extract keeps existing files, compact drops what no record points at, and damaged records
// cost bounded work. The packs are written by the test (HandPack), not by the library.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>
#ifndef _WIN32
#include <sys/stat.h>  // mkfifo
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "pack/PackIndex.h"
#include "tests/PackFixture.h"
#include "tests/TestSupport.h"
#include "tests/tool/FolderSnapshot.h"
#include "tests/tool/HandPack.h"
#include "tests/tool/ToolRunner.h"

namespace fs = std::filesystem;

namespace raro_test {
namespace {

// "@" in a text stands for the scene's folder.
std::string Expand(std::string text, const std::string& base) {
  // The search goes on behind the inserted folder, so an '@' in the folder's own name is not
  // expanded again: with base "/t", "@/a @/b" becomes "/t/a /t/b".
  for (size_t at = 0; (at = text.find('@', at)) != std::string::npos; at += base.size()) {
    text.replace(at, 1, base);
  }
  return text;
}

std::vector<std::string> Expand(const std::vector<std::string>& args, const std::string& base) {
  std::vector<std::string> out;
  for (const std::string& a : args) out.push_back(Expand(a, base));
  return out;
}

// A translator's folder: a pack of twelve resources (hand.idx, hand.dat), the data file a
// rebuild writes into (data.dat, a copy), an earlier new index (new.idx), and translations of
// entries 0 (LZO), 1 (raw) and 11 (LZO) in work/CHS.
struct Scene {
  // The scene's folder, which the '@' of the argument lists and messages is expanded to.
  std::string base;
  std::vector<HandResource> resources;
  HandPack pack;

  explicit Scene(const std::string& folder) : base(folder) {
    resources = TwelveHandResources();
    pack = MakeHandPack(resources);
    WriteBytes(Path("hand.idx"), pack.index);
    WriteBytes(Path("hand.dat"), pack.data);
    WriteBytes(Path("data.dat"), pack.data);
    WriteBytes(Path("new.idx"), pack.index);
    // Three of the twelve entries get a file and nine stay without one; the counts "3 (2 LZO, 1
    // raw)" and "9 (no replacement file)" expected further down come from here. Entry 11 also
    // gives a name with a hex letter, ui-0000000Bh.
    for (uint32_t i : {0u, 1u, 11u}) WriteBytes(Translation(i), Translated(i));
  }
  std::string Path(const std::string& relative) const { return base + "/" + relative; }
  std::string Name(const std::string& root, uint32_t i) const {
    // The flags of the entry's resource decide whether the name ends in "-un", so entry 1 (raw)
    // gives ui-00000001h-un and entry 0 (LZO) gives ui-00000000h. `i` must be below the twelve
    // resources, since it is used as an index without a check.
    return ReplacementName(Path(root), "ui", i, NameFlags(resources[i]));
  }
  std::string Translation(uint32_t i) const { return Name("work", i); }
  // A name below `root` that the tool composes ("CHS\\ui-00000000h") as it prints it.
  std::string Printed(const std::string& root, const std::string& composed) const {
    return AsToolPrintsIt(Path(root) + "\\" + composed);
  }
  // Both arguments change with the entry (300 and 100 for entry 0, 850 and 111 for entry 11), and
  // the function is static so that setups and checks can work out the expected bytes again without
  // keeping them.
  static std::string Translated(uint32_t i) { return SampleBytes(300 + 50 * i, 100 + i); }
};


// Waits until `path` exists, at most a minute (a rebuild held at the gate makes it at once).
bool AwaitFile(const std::string& path) {
  // Measured on the steady clock, so a change of the system time neither shortens nor lengthens
  // the wait. On false the caller has to stop, because the rebuild it waits for never got as far
  // as the file.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!fs::exists(path)) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// One row of the refusal table: `setup` changes a fresh scene, `args` is the command line with '@'
// for the scene's folder, and `message` is a part of the expected standard error, with '@'
// expanded as well.
struct Refusal {
  const char* name;
  std::function<void(const Scene&)> setup;  // may be empty
  std::vector<std::string> args;
  const char* message;             // found in standard error
  const char* not_on_windows;      // why the case cannot run on Windows, or null
};

// By default BASE_DATA and DATA_OUT are both data.dat, so the rebuild works in place on the file
// that kept entries point into, and INDEX_OUT is the index already there. The command stays the
// first word: tests that add options such as --module insert them right behind it.
std::vector<std::string> Rebuild(const std::string& root, const std::string& prefix,
                                 const std::string& index_out = "@/new.idx",
                                 const std::string& data_out = "@/data.dat",
                                 const std::string& base = "@/data.dat") {
  return {"rebuild", "--quiet", "@/hand.idx", base, root, prefix, index_out, data_out};
}

// A misnamed translation beside the right ones: a copy of entry 0's under `name`.
std::function<void(const Scene&)> Misnamed(const std::string& name) {
  // The name is captured by value, because the function is stored in the table and runs long after
  // the call that made it. The three rightly named files stay beside the copy, so the refusal
  // cannot come from a lack of replacement files.
  return [name](const Scene& s) {
    WriteBytes(s.Path("work/CHS/" + name), Scene::Translated(0));
  };
}

TEST(ToolSafetyTest, EveryRefusalLeavesEveryFileAsItWas) {
  const Refusal refusals[] = {
      {"ROOT and PREFIX swapped", {}, Rebuild("ui", "@/work"),
       "rebuild: ROOT 'ui' does not exist; ROOT is the folder that holds CHS/ (rebuild takes "
       "INDEX_IN BASE_DATA ROOT PREFIX INDEX_OUT DATA_OUT)",
       nullptr},
      {"ROOT missing", {}, Rebuild("@/nowhere", "ui"), "rebuild: ROOT '@/nowhere' does not exist",
       nullptr},
      {"ROOT empty", {}, Rebuild("", "ui"), "rebuild: ROOT is empty", nullptr},
      {"CHS missing", [](const Scene& s) { fs::create_directories(s.Path("bare")); },
       Rebuild("@/bare", "ui"), "rebuild: '@/bare\\CHS' does not exist", nullptr},
      {"CHS is a file", [](const Scene& s) { WriteBytes(s.Path("flat/CHS"), "x"); },
       Rebuild("@/flat", "ui"), "rebuild: '@/flat\\CHS' is not a folder", nullptr},
      {"no replacement file",
       [](const Scene& s) { WriteBytes(s.Path("none/CHS/notes.txt"), "not a replacement"); },
       Rebuild("@/none", "ui"),
       "rebuild: nothing to rebuild: no entry of '@/hand.idx' has a replacement file in "
       "'@/none\\CHS' (expected names like 'ui-00000000h', 'ui-00000001h-un')",
       nullptr},
      {"lowercase hex digits", Misnamed("ui-0000000bh"), Rebuild("@/work", "ui"),
       "'ui-0000000bh': entry 11 reads 'ui-0000000Bh' (letter case differs",
       "Windows reads names in any letter case"},
      {"prefix in another letter case", Misnamed("UI-00000002h"), Rebuild("@/work", "ui"),
       "'UI-00000002h': entry 2 reads 'ui-00000002h' (letter case differs",
       "Windows reads names in any letter case"},
      {"-un on a compressed entry", Misnamed("ui-00000002h-un"), Rebuild("@/work", "ui"),
       "'ui-00000002h-un': entry 2 reads 'ui-00000002h' (an LZO resource's name has no '-un')",
       nullptr},
      {"no -un on a raw entry", Misnamed("ui-00000004h"), Rebuild("@/work", "ui"),
       "'ui-00000004h': entry 4 reads 'ui-00000004h-un' (a raw resource's name ends in '-un')",
       nullptr},
      {"entry past the index's count", Misnamed("ui-0000000Ch"), Rebuild("@/work", "ui"),
       "'ui-0000000Ch': (the index has entries 0 to 11 only)", nullptr},
      {"too few hex digits", Misnamed("ui-2h"), Rebuild("@/work", "ui"),
       "'ui-2h': entry 2 reads 'ui-00000002h' (the entry number has 1 hex digits, not 8)",
       nullptr},
      {"INDEX_OUT names DATA_OUT", {}, Rebuild("@/work", "ui", "@/data.dat"),
       "rebuild: INDEX_OUT and DATA_OUT name one file ('@/data.dat'): the new index would "
       "overwrite the data",
       nullptr},
      {"INDEX_OUT names DATA_OUT, spelled otherwise", {},
       Rebuild("@/work", "ui", "@/not-yet/../data.dat"),
       "rebuild: INDEX_OUT and DATA_OUT name one file", nullptr},
      {"INDEX_OUT a hard link to BASE_DATA",
       [](const Scene& s) { fs::create_hard_link(s.Path("data.dat"), s.Path("link.dat")); },
       Rebuild("@/work", "ui", "@/link.dat", "@/other.dat"),
       "rebuild: INDEX_OUT and BASE_DATA name one file", nullptr},
      {"DATA_OUT names INDEX_IN", {}, Rebuild("@/work", "ui", "@/new.idx", "@/./hand.idx"),
       "rebuild: DATA_OUT and INDEX_IN name one file", nullptr},
      {"INDEX_OUT and DATA_OUT one new file", {},
       Rebuild("@/work", "ui", "@/out/new.idx", "@/out/./new.idx"),
       "rebuild: INDEX_OUT and DATA_OUT name one file", nullptr},
      {"DATA_OUT larger than BASE_DATA",
       [](const Scene& s) { WriteBytes(s.Path("grown.dat"), s.pack.data + "last round"); },
       Rebuild("@/work", "ui", "@/new.idx", "@/grown.dat", "@/hand.dat"),
       "is larger than BASE_DATA '@/hand.dat'", nullptr},
      {"INDEX_OUT among the translations", {},
       Rebuild("@/work", "ui", "@/work/CHS/ui-00000001h"),
       "rebuild: INDEX_OUT '@/work/CHS/ui-00000001h' lies in the replacement folder", nullptr},
      {"DATA_OUT among the translations", {},
       Rebuild("@/work", "ui", "@/new.idx", "@/work/CHS/ui-00000000h"),
       "rebuild: DATA_OUT '@/work/CHS/ui-00000000h' lies in the replacement folder", nullptr},
      {"DATA_OUT a hard link to a translation",
       [](const Scene& s) {
         // Every entry translated: nothing kept, so a small DATA_OUT would do.
         for (uint32_t i = 0; i < 12; ++i) WriteBytes(s.Translation(i), Scene::Translated(i));
         // Entry 0's translation gets a second name outside the CHS folder, so a check of
         // DATA_OUT's path alone would not find it; the two names have to be recognised as one
         // file.
         fs::create_hard_link(fs::u8path(s.Translation(0)), fs::u8path(s.Path("linked.dat")));
       },
       Rebuild("@/work", "ui", "@/new.idx", "@/linked.dat"),
       "rebuild: DATA_OUT '@/linked.dat' is the file '@/work\\CHS\\ui-00000000h' that entry 0 "
       "reads, under a second name (a hard link or a mount): the rebuild would write into a "
       "translator's file; write the pack elsewhere; nothing written",
       nullptr},
      {"INDEX_OUT a hard link to a translation",
       [](const Scene& s) {
         // Here the other entries keep their bytes in data.dat, which is both base and output, so
         // the linked index is the one thing wrong with the call.
         fs::create_hard_link(fs::u8path(s.Translation(1)), fs::u8path(s.Path("linked.idx")));
       },
       Rebuild("@/work", "ui", "@/linked.idx"),
       "rebuild: INDEX_OUT '@/linked.idx' is the file '@/work\\CHS\\ui-00000001h-un' that entry 1 "
       "reads, under a second name",
       nullptr},
      {"PREFIX leading out of ROOT/CHS", {}, Rebuild("@/work", "../../escaped"),
       "rebuild: PREFIX '../../escaped' holds a folder separator; PREFIX is the first part of "
       "the replacement files' names in ROOT/CHS (for example 'ui'), not a path; nothing written",
       nullptr},
      {"PREFIX with a backslash, a separator wherever the library runs", {},
       Rebuild("@/work", "sub\\ui"), "rebuild: PREFIX 'sub\\ui' holds a folder separator", nullptr},
      {"PREFIX '..'", {}, Rebuild("@/work", ".."), "rebuild: PREFIX '..' holds '..'", nullptr},
      {"a new DATA_OUT that would not hold the kept entries' bytes", {},
       Rebuild("@/work", "ui", "@/new.idx", "@/fresh.dat"),
       "rebuild: '@/fresh.dat' is a new file, but 9 entries without a replacement file keep "
       "their bytes in BASE_DATA '@/data.dat'",
       nullptr},
      {"index cut short",
       [](const Scene& s) {
         // An index record takes 20 bytes, so the cut removes exactly the last one: the header
         // still promises 12 records and 11 are left.
         WriteBytes(s.Path("cut.idx"), s.pack.index.substr(0, s.pack.index.size() - 20));
       },
       {"rebuild", "@/cut.idx", "@/data.dat", "@/work", "ui", "@/new.idx", "@/data.dat"},
       "promises 12 records but holds only 11", nullptr},
      {"replacement of 5 GiB",
       [](const Scene& s) { MakeSparseFile(s.Name("huge", 2), uint64_t{5} << 30); },
       Rebuild("@/huge", "ui"),
       "rebuild: entry 2 ('@/huge\\CHS\\ui-00000002h'): the replacement file is 5368709120 bytes "
       "(5.0 GiB); a resource holds at most 1073741823 bytes",
       nullptr},
      {"the library stops: the data file would pass 4 GiB",
       [](const Scene& s) {
         // The pack's bytes at its start, where the kept records point.
         MakeSparseFile(s.Path("big.dat"), 0xFFFFFF00u);
         // Opened for reading and writing together, since opening for writing alone would cut the
         // sparse file to nothing. The temporary stream closes at the end of the statement, so the
         // bytes are in the file before the tool starts.
         std::fstream(s.Path("big.dat"), std::ios::in | std::ios::out | std::ios::binary)
             .write(s.pack.data.data(), static_cast<std::streamsize>(s.pack.data.size()));
         // The data file is 0xFFFFFF00 = 4294967040 bytes, 256 short of 4 GiB. Entry 0's hundred
         // equal bytes compress to a few and still fit; the 512 raw bytes of entry 1 do not. The
         // failure thus comes after something may already have been appended, which is why the
         // message speaks of cutting the file back.
         WriteBytes(s.Name("tiny", 0), std::string(100, 'a'));
         WriteBytes(s.Name("tiny", 1), std::string(512, 'r'));
       },
       Rebuild("@/tiny", "ui", "@/new.idx", "@/big.dat", "@/big.dat"),
       "rebuild refused: entry 1 ('@/tiny\\CHS\\ui-00000001h-un'): its replacement file or the "
       "compressed form is larger than 1073741823 bytes (0x3FFFFFFF), or the data file would "
       "grow past 4 GiB; '@/new.idx' was left as it was, '@/big.dat' was cut back to its "
       "4294967040 bytes",
       nullptr},
      {"extract over translated files", {}, {"extract", "@/hand.idx", "@/hand.dat", "@/work", "ui"},
       "extract: 3 of the 12 files to write are in '@/work\\CHS' already; nothing was written",
       nullptr},
      {"extract with PREFIX leading out of ROOT/CHS", {},
       {"extract", "@/hand.idx", "@/hand.dat", "@/work", "../../escaped", "--force"},
       "extract: PREFIX '../../escaped' holds a folder separator; PREFIX is the first part of "
       "the replacement files' names in ROOT/CHS (for example 'ui'), not a path; nothing was "
       "written",
       nullptr},
      {"extract with PREFIX holding a backslash", {},
       {"extract", "@/hand.idx", "@/hand.dat", "@/work", "sub\\ui"},
       // (printed as given: 'sub\\ui')
       "extract: PREFIX 'sub", nullptr},
      {"extract with PREFIX '..'", {}, {"extract", "@/hand.idx", "@/hand.dat", "@/work", ".."},
       "extract: PREFIX '..' holds '..'", nullptr},
      {"extract with ROOT empty", {}, {"extract", "@/hand.idx", "@/hand.dat", "", "ui"},
       "extract: ROOT is empty", nullptr},
      {"extract with ROOT a file", {},
       {"extract", "@/hand.idx", "@/hand.dat", "@/hand.idx", "ui", "--force"},
       "extract: '@/hand.idx' is no folder", nullptr},
      {"extract --force over its own index",
       [](const Scene& s) { WriteBytes(s.Name("work", 2), s.pack.index); },
       {"extract", "@/work/CHS/ui-00000002h", "@/hand.dat", "@/work", "ui", "--force"},
       "extract: entry 2 would be written to '@/work\\CHS\\ui-00000002h', which is INDEX",
       nullptr},
      {"verify with a prefix no file has", {},
       {"verify", "@/hand.idx", "@/hand.dat", "@/work", "u"},
       "verify: '@/hand.idx' with '@/hand.dat' has 1 problem", nullptr},
      {"verify with ROOT empty", {}, {"verify", "@/hand.idx", "@/hand.dat", "", "ui"},
       "verify: ROOT is empty", nullptr},
      {"verify with PREFIX holding a folder", {},
       {"verify", "@/hand.idx", "@/hand.dat", "@/work", "CHS/ui"},
       "verify: PREFIX 'CHS/ui' holds a folder separator", nullptr},
      {"verify with ROOT and PREFIX swapped", {},
       {"verify", "@/hand.idx", "@/hand.dat", "ui", "@/work"},
       "verify: ROOT 'ui' does not exist; ROOT is the folder that holds CHS/ (verify takes INDEX "
       "DATA ROOT PREFIX)",
       nullptr},
      {"compact onto its own data", {},
       {"compact", "@/hand.idx", "@/hand.dat", "@/c.idx", "@/./hand.dat"},
       "compact: DATA_OUT and DATA name one file", nullptr},
      {"compact: INDEX_OUT names DATA_OUT", {},
       {"compact", "@/hand.idx", "@/hand.dat", "@/c.dat", "@/c.dat"},
       "compact: INDEX_OUT and DATA_OUT name one file", nullptr},
      {"compact: INDEX_OUT names DATA", {},
       {"compact", "@/hand.idx", "@/hand.dat", "@/hand.dat", "@/c.dat"},
       "compact: INDEX_OUT and DATA name one file", nullptr},
      {"compact: DATA_OUT names INDEX", {},
       {"compact", "@/hand.idx", "@/hand.dat", "@/c.idx", "@/hand.idx"},
       "compact: DATA_OUT and INDEX name one file", nullptr},
      {"compact over existing files", {},
       {"compact", "@/hand.idx", "@/hand.dat", "@/new.idx", "@/data.dat"},
       "compact: '@/new.idx' and '@/data.dat' exist; give --force to replace them", nullptr},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.name);
    // Such a case rests on names that differ in letter case alone. Where the file system treats
    // them as one, the misnamed file would be the right file and there would be nothing to refuse.
    if (ToolRunsOnWindows() && r.not_on_windows != nullptr) {
      std::cout << "skipped on Windows: " << r.name << ": " << r.not_on_windows << std::endl;
      continue;
    }
    // A new folder for each case, so one case's setup cannot cause or hide another's refusal. The
    // space in "my pack" also sends each path through the quoting of arguments.
    TempDir dir;
    Scene scene(dir.Path("my pack"));
    // A row with {} holds an empty std::function, and calling that would throw.
    if (r.setup) r.setup(scene);
    // Taken after the setup, so the files it adds belong to the state that the refusal has to
    // keep.
    FolderSnapshot before = SnapshotFolder(scene.base);
    ToolRun run = RunTool(Expand(r.args, scene.base));
    EXPECT_EQ(run.status, 1) << run.err;
    // rfind with position 0 looks at the very start and nowhere else, so this asks that standard
    // error begins with the tool's name, with no other output before it.
    EXPECT_EQ(run.err.rfind("raro-rev: ", 0), 0u) << run.err;
    // '@' is expanded first and the whole text is then put into the form the tool prints, since
    // the folder's name is part of what may be printed differently.
    EXPECT_TRUE(Contains(run.err, AsToolPrintsIt(Expand(r.message, scene.base)))) << run.err;
    // An empty text means no difference between the snapshots; otherwise the difference itself
    // shows up in the failure message.
    EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(scene.base)), "");
  }
}

TEST(ToolSafetyTest, AnOutputThatIsADeviceOrAPipeIsRefused) {
  TempDir dir;
  Scene scene(dir.Path("my pack"));
  // Outside the pack's folder, whose snapshot reads every file. Windows has no pipe in the file
  // system, but a reserved name in any folder is the null device.
  std::string special = dir.Path("special/nul.idx");
  fs::create_directories(dir.Path("special"));
  if (!ToolRunsOnWindows()) {
#ifndef _WIN32
    // The #ifndef is needed besides the run-time question: mkfifo is declared by a header that a
    // Windows build does not include, so the call would not compile there.
    ASSERT_EQ(mkfifo(special.c_str(), 0644), 0);
#endif
  }
  // rebuild and compact are each tried with the special file as INDEX_OUT and as DATA_OUT. compact
  // gets --force, so that the refusal to replace an existing file cannot answer in place of the
  // one tested.
  const std::vector<std::vector<std::string>> calls = {
      Rebuild("@/work", "ui", special),
      Rebuild("@/work", "ui", "@/other.idx", special),
      {"compact", "@/hand.idx", "@/hand.dat", special, "@/c.dat", "--force"},
      {"compact", "@/hand.idx", "@/hand.dat", "@/c.idx", special, "--force"},
  };
  for (const std::vector<std::string>& call : calls) {
    std::vector<std::string> args = Expand(call, scene.base);
    // In these calls the last two arguments are INDEX_OUT and DATA_OUT, the ones that tell the
    // cases apart.
    SCOPED_TRACE(args[0] + " ... " + args[args.size() - 2] + " " + args.back());
    FolderSnapshot before = SnapshotFolder(scene.base);
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1) << run.out;
    // The whole of standard error is compared, so a second message or a warning beside the refusal
    // fails the test too.
    EXPECT_EQ(run.err, "raro-rev: " + args[0] + ": '" + special +
                           "' names a device or a pipe, not a regular file; give a file name\n");
    EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(scene.base)), "");
    if (!ToolRunsOnWindows()) {
      // The special file lies outside the snapshot, so it gets its own check: a tool that removed
      // the pipe or renamed a new file over it would leave a regular file here.
      EXPECT_TRUE(fs::is_fifo(special));
    }
  }
}

TEST(ToolSafetyTest, MisnamedFilesAreListedWithACount) {
  TempDir dir;
  Scene scene(dir.Path("my pack"));
  // 0x20 up to 0x2D makes 14 names, well formed but past the last entry, 11. The number is printed
  // with %08X because names in lowercase digits would be reported for another reason.
  for (uint32_t i = 0x20; i < 0x2E; ++i) {
    char name[32];
    snprintf(name, sizeof(name), "ui-%08Xh", i);
    Misnamed(name)(scene);
  }
  WriteBytes(scene.Path("work/CHS/readme.txt"), "not a replacement name: left alone");
  ToolRun run = RunTool(Expand(Rebuild("@/work", "ui"), scene.base));
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines = SplitLines(run.err);
  // One heading, ten names and the line for the rest: 14 - 10 = 4 more. readme.txt does not look
  // like a name of this pack, so neither the 14 nor the list includes it.
  ASSERT_EQ(lines.size(), 12u) << run.err;
  EXPECT_EQ(lines[0], "raro-rev: rebuild: 14 files in '" + scene.Printed("work", "CHS") +
                          "' look meant for this pack but no entry reads them; rename them, or "
                          "give --ignore-unread to rebuild without them:");
  EXPECT_EQ(lines[1], "  'ui-00000020h': (the index has entries 0 to 11 only)");
  EXPECT_EQ(lines[11], "  ... and 4 more");
}

// --ignore-unread goes on, and the summary counts what the library replaced, not the files.
TEST(ToolSafetyTest, IgnoreUnreadRebuildsWithTheFilesThatAreRead) {
  TempDir dir;
  Scene scene(dir.Path("my pack"));
  // Entry 2 is an LZO resource, whose name has no "-un", so this file is not read and entry 2
  // counts among the nine kept entries.
  Misnamed("ui-00000002h-un")(scene);
  ToolRun run = RunTool(Expand(Rebuild("@/work", "ui"), scene.base));
  // The same call without the option has to fail first; otherwise the success below would not show
  // that --ignore-unread made the difference. The refusal changes nothing, so the second run
  // starts from the same files.
  ASSERT_EQ(run.status, 1);
  std::vector<std::string> args = Rebuild("@/work", "ui");
  args.push_back("--ignore-unread");
  run = RunTool(Expand(args, scene.base));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "replaced:   3 (2 LZO, 1 raw)")) << run.out;
  EXPECT_TRUE(Contains(run.out, "kept:       9 (no replacement file)")) << run.out;
  // verify says so too: a file that looks meant for the pack and is not read is a problem.
  ToolRun verify = RunTool(Expand({"verify", "@/new.idx", "@/data.dat", "@/work", "ui"}, scene.base));
  EXPECT_EQ(verify.status, 1) << verify.out;
  std::vector<std::string> lines = SplitLines(verify.out);
  ASSERT_EQ(lines.size(), 4u) << verify.out;
  EXPECT_EQ(lines[0], "unread: 'ui-00000002h-un': entry 2 reads 'ui-00000002h' (an LZO "
                      "resource's name has no '-un')");
  EXPECT_TRUE(Contains(lines[1], "3 equal to their replacement files, 9 without one"));
  // The nine entries without a file are no problem; the one counted is the unread file.
  EXPECT_EQ(lines[3], "verify: FAILED, 1 problem");
}

TEST(ToolSafetyTest, SecondRebuildIntoOneDataFileIsRefusedWhileTheFirstRuns) {
  TempDir dir;
  Scene scene(dir.Path("my pack"));
  // The gate module works through files in ROOT: gate-module holds the path of the real module,
  // gate-entered shows that the rebuild has reached the gate, and gate-open lets it go on.
  WriteBytes(scene.Path("work/gate-module"), ModulePath());
  std::vector<std::string> first_args = Rebuild("@/work", "ui");
  // begin() + 1 puts the option behind the word "rebuild" and before the positional arguments.
  first_args.insert(first_args.begin() + 1, {"--module", GateModulePath()});
  ToolProcess first = StartTool(Expand(first_args, scene.base));
  // The second command must not start before this. Without the wait it could get to the data file
  // first, and the refusal would hit the wrong process or none.
  ASSERT_TRUE(AwaitFile(scene.Path("work/gate-entered")));

  // Taken while the first rebuild is held, so whatever it has made so far, gate-entered included,
  // is already in the snapshot and a difference can come from the two refused commands alone.
  FolderSnapshot before = SnapshotFolder(scene.base);
  // Another spelling of the data file, another index: the lock is the data file's.
  ToolRun second = RunTool(Expand(Rebuild("@/work", "ui", "@/other.idx", "@/./data.dat"), scene.base));
  ToolRun compact = RunTool(
      Expand({"compact", "--force", "@/hand.idx", "@/hand.dat", "@/c.idx", "@/data.dat"}, scene.base));
  // Has to come before gate-open is written: from then on the first rebuild changes the data file
  // and the index itself.
  EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(scene.base)), "");
  // FinishTool waits for the process to end, so the gate must be opened before it or the test
  // would hang.
  WriteBytes(scene.Path("work/gate-open"), "");
  ToolRun done = FinishTool(&first);

  EXPECT_EQ(second.status, 1);
  // The message repeats the path as this command spelled it, with "./", and not as the first
  // command did, although both mean one file.
  EXPECT_EQ(second.err, "raro-rev: rebuild: another raro-rev command is writing '" +
                            scene.Path("./data.dat") +
                            "' (run this one again when it has finished); nothing was written\n");
  EXPECT_EQ(compact.status, 1);
  EXPECT_TRUE(Contains(compact.err, "another raro-rev command is writing '" +
                                        scene.Path("data.dat") + "'"))
      << compact.err;
  EXPECT_EQ(done.status, 0) << done.err;
  // The pack of the rebuild that held the lock must be whole, which shows that the refused
  // commands did not disturb it halfway.
  ToolRun verify = RunTool(Expand({"verify", "@/new.idx", "@/data.dat", "@/work", "ui"}, scene.base));
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_FALSE(FileExists(scene.Path("other.idx")));
  EXPECT_FALSE(FileExists(scene.Path("c.idx")));
  // The lock must not leave a file beside the translator's data, neither from the rebuild that
  // finished nor from the refused commands.
  EXPECT_FALSE(FileExists(scene.Path("data.dat.lock")));
}

// A module whose data file does not end where its new records do: exit 1, the index and the
// data file as they were.
TEST(ToolSafetyTest, DataFileThatDisagreesWithTheNewIndexFailsTheRebuild) {
  TempDir dir;
  Scene scene(dir.Path("my pack"));
  WriteBytes(scene.Path("work/gate-module"), ModulePath());
  // The gate is open from the start: RunTool returns when the tool has ended, so nobody could open
  // it during the run.
  WriteBytes(scene.Path("work/gate-open"), "");
  WriteBytes(scene.Path("work/gate-append"), "three");
  // Made in advance because the gate leaves a file of this name during the run; one that appeared
  // only then would count as a difference in the snapshots below.
  WriteBytes(scene.Path("work/gate-entered"), "1");
  FolderSnapshot before = SnapshotFolder(scene.base);
  std::vector<std::string> args = Rebuild("@/work", "ui");
  args.insert(args.begin() + 1, {"--module", GateModulePath()});
  ToolRun run = RunTool(Expand(args, scene.base));
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "bytes after the rebuild, but the new records end at")) << run.err;
  // The new index must not take the place of the old one when the data does not match it, since
  // its records would then point at the wrong bytes.
  EXPECT_TRUE(Contains(run.err, "'" + scene.Path("new.idx") + "' was left as it was")) << run.err;
  // Covers the data file as well: whatever the run appended has to be gone again, not just
  // disregarded.
  EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(scene.base)), "");
}

TEST(ToolSafetyTest, ExtractKeepsSkipsOrOverwritesExistingFiles) {
  TempDir dir;
  Scene scene(dir.Path("my pack"));
  const std::vector<std::string> extract = {"extract", "@/hand.idx", "@/hand.dat", "@/work", "ui"};

  FolderSnapshot before = SnapshotFolder(scene.base);
  ToolRun keep = RunTool(Expand(extract, scene.base));
  EXPECT_EQ(keep.status, 1);
  std::vector<std::string> lines = SplitLines(keep.err);
  // A heading and one line for each file in the way, those of entries 0, 1 and 11.
  ASSERT_EQ(lines.size(), 4u) << keep.err;
  EXPECT_EQ(lines[1], "  '" + scene.Printed("work", "CHS\\ui-00000000h") + "'");
  EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(scene.base)), "");

  std::vector<std::string> skip = extract;
  skip.push_back("--skip-existing");
  ToolRun skipped = RunTool(Expand(skip, scene.base));
  EXPECT_EQ(skipped.status, 0) << skipped.err;
  // 12 resources less the 3 translated ones makes 9 written; the refusal before wrote none, or
  // this count would be smaller.
  EXPECT_EQ(skipped.out, "extracted 9 of 12 resources into '" + scene.Printed("work", "CHS") +
                             "'; 3 kept as they were (--skip-existing)\n");
  for (uint32_t i = 0; i < 12; ++i) {
    // Translation(i) gives the path for any entry, translated or not. The three translations must
    // still hold the translator's bytes, while the other nine files now hold the pack's own
    // resources.
    bool translated = i == 0 || i == 1 || i == 11;
    EXPECT_EQ(ReadBytes(scene.Translation(i)),
              translated ? Scene::Translated(i) : scene.resources[i].bytes)
        << i;
  }

  std::vector<std::string> force = extract;
  force.push_back("--force");
  ToolRun forced = RunTool(Expand(force, scene.base));
  EXPECT_EQ(forced.status, 0) << forced.err;
  // With --force the three translations give way too, so the twelve files now equal the resources
  // of the pack.
  for (uint32_t i = 0; i < 12; ++i) {
    EXPECT_EQ(ReadBytes(scene.Translation(i)), scene.resources[i].bytes) << i;
  }
}

// The NAME.bak files that extract --force keeps are the tool's own: the next rebuild reads past
// them and verify does not count them; a .bak of a name no entry reads is listed as before.
TEST(ToolSafetyTest, TheBackupsExtractKeepsAreNeitherNearMissNamesNorProblems) {
  TempDir dir;
  Scene scene(dir.Path("my pack"));
  ToolRun forced =
      RunTool(Expand({"extract", "@/hand.idx", "@/hand.dat", "@/work", "ui", "--force"}, scene.base));
  ASSERT_EQ(forced.status, 0) << forced.err;
  // These three files existed before the forced extract. Their old contents must be found under
  // NAME.bak, or the translator's work would be lost.
  for (uint32_t i : {0u, 1u, 11u}) {
    ASSERT_EQ(ReadBytes(scene.Translation(i) + ".bak"), Scene::Translated(i)) << i;
  }
  // An entry's kind may have changed since its backup was kept: "-un" on an LZO entry too.
  WriteBytes(scene.Path("work/CHS/ui-00000002h-un.bak"), "an older round's backup");
  // Run without --ignore-unread, so a single backup taken for a misnamed replacement would end it
  // with status 1.
  ToolRun rebuild = RunTool(Expand(Rebuild("@/work", "ui"), scene.base));
  EXPECT_EQ(rebuild.status, 0) << rebuild.err;
  ToolRun verify = RunTool(Expand({"verify", "@/new.idx", "@/data.dat", "@/work", "ui"}, scene.base));
  EXPECT_EQ(verify.status, 0) << verify.out;
  // The extract wrote a file for each entry, so the rebuild replaced the twelve and none is
  // without a file; the four backups appear in no count.
  EXPECT_TRUE(Contains(verify.out, "12 sound, 12 equal to their replacement files, 0 without one"))
      << verify.out;

  // 0000000C is 12, one past the last entry, so no extract of this index can have left this
  // backup.
  WriteBytes(scene.Path("work/CHS/ui-0000000Ch.bak"), "no entry 12");
  verify = RunTool(Expand({"verify", "@/new.idx", "@/data.dat", "@/work", "ui"}, scene.base));
  EXPECT_EQ(verify.status, 1) << verify.out;
  EXPECT_TRUE(Contains(verify.out,
                       "unread: 'ui-0000000Ch.bak': (the index has entries 0 to 11 only)\n"))
      << verify.out;
}

#ifndef _WIN32
// A translation mounted over DATA_OUT's name is the same file by its identity, not by its name.
TEST(ToolSafetyTest, ADataOutMountedOverATranslationIsRefused) {
  TempDir dir;
  Scene scene(dir.Path("my pack"));
  // With a file for each entry nothing has to be kept from BASE_DATA. Otherwise the refusal of a
  // new data file that lacks the kept bytes could come first and hide the one tested.
  for (uint32_t i = 0; i < 12; ++i) WriteBytes(scene.Translation(i), Scene::Translated(i));
  // A bind mount needs an existing target, and a file can be mounted over a file only.
  WriteBytes(scene.Path("out/data.dat"), "");
  ToolRun mount = RunProgram({"mount", "--bind", scene.Translation(0), scene.Path("out/data.dat")});
  if (mount.status != 0) GTEST_SKIP() << "a bind mount was refused (needs root): " << mount.err;
  FolderSnapshot before = SnapshotFolder(scene.base);
  ToolRun run = RunTool(Expand(Rebuild("@/work", "ui", "@/new.idx", "@/out/data.dat"), scene.base));
  // Taken with the mount still in place, like the first snapshot: after umount the empty file
  // would show again at out/data.dat and count as a difference.
  FolderSnapshot after = SnapshotFolder(scene.base);
  // Unmounted before the checks, since a file that is still a mount point cannot be removed with
  // the temporary folder.
  RunProgram({"umount", scene.Path("out/data.dat")});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(Contains(run.err, "rebuild: DATA_OUT '" + scene.Path("out/data.dat") +
                                    "' is the file '" + scene.Printed("work", "CHS\\ui-00000000h") +
                                    "' that entry 0 reads, under a second name"))
      << run.err;
  EXPECT_EQ(SnapshotDifference(before, after), "");
  // Read under its own name after the umount, to see that nothing reached the translation through
  // the mounted name.
  EXPECT_EQ(ReadBytes(scene.Translation(0)), Scene::Translated(0));
}
#endif

uint64_t WrittenBytes(const std::string& rebuild_out) {
  size_t at = rebuild_out.find("written:    ");
  // 12 is the length of "written:    " with its four spaces; stoull reads the digits behind it and
  // stops at the first other character. A missing line gives 0, which the caller's ASSERT_GT
  // catches.
  return at == std::string::npos ? 0 : std::stoull(rebuild_out.substr(at + 12));
}

// Three rounds of translation on one data file grow it; compact brings it back to the original
// plus the last round, and the compacted pack verifies.
TEST(ToolSafetyTest, CompactAfterThreeRoundsKeepsOnlyWhatTheRecordsPointAt) {
  TempDir dir;
  Scene scene(dir.Path("my pack"));
  std::string index = "@/hand.idx";
  uint64_t last_round = 0;
  for (int round = 1; round <= 3; ++round) {
    // The even entries 0 to 10, six files, are written anew in each round. The scene's files for
    // entries 1 and 11 stay as they are, so 8 entries have a file and 4 have none.
    for (uint32_t i = 0; i < 12; i += 2) {
      // The round is part of the second argument, so the rounds differ in content, while an
      // entry's first argument stays the same.
      WriteBytes(scene.Translation(i), SampleBytes(500 + 40 * i, 1000 * round + i));
    }
    std::string next = "@/round" + std::to_string(round) + ".idx";
    ToolRun run = RunTool(
        Expand({"rebuild", "--quiet", index, "@/data.dat", "@/work", "ui", next, "@/data.dat"},
               scene.base));
    ASSERT_EQ(run.status, 0) << run.err;
    last_round = WrittenBytes(run.out);
    // The next round starts from this round's index, so the ranges its records replace are the
    // former round's. Those bytes stay in data.dat with no record pointing at them, and they are
    // what compact has to drop.
    index = next;
  }
  ASSERT_GT(last_round, 0u);
  uint64_t grown = fs::file_size(scene.Path("data.dat"));
  ToolRun grown_verify =
      RunTool(Expand({"verify", index, "@/data.dat", "@/work", "ui"}, scene.base));
  EXPECT_EQ(grown_verify.status, 0) << grown_verify.out;
  EXPECT_TRUE(Contains(grown_verify.out, "verify: unreferenced: ")) << grown_verify.out;
  // "0 bytes" here would mean that the rounds left nothing behind, and the compact below would
  // then prove nothing.
  EXPECT_FALSE(Contains(grown_verify.out, "verify: unreferenced: 0 bytes")) << grown_verify.out;

  ToolRun compact =
      RunTool(Expand({"compact", index, "@/data.dat", "@/c.idx", "@/c.dat"}, scene.base));
  ASSERT_EQ(compact.status, 0) << compact.err;
  uint64_t compacted = fs::file_size(scene.Path("c.dat"));
  // The bound allows the original data and one round. The result may be smaller, since original
  // bytes of replaced entries are dropped too; two rounds kept by mistake would exceed it.
  EXPECT_LE(compacted, scene.pack.data.size() + last_round);
  EXPECT_TRUE(Contains(compact.out, "reclaimed:  " + std::to_string(grown - compacted) + " bytes"))
      << compact.out;
  ToolRun verify = RunTool(Expand({"verify", "@/c.idx", "@/c.dat", "@/work", "ui"}, scene.base));
  EXPECT_EQ(verify.status, 0) << verify.out;
  // The eight are the six even entries of the last round and entries 1 and 11; the four without a
  // file are 3, 5, 7 and 9.
  EXPECT_TRUE(Contains(verify.out, "12 sound, 8 equal to their replacement files, 4 without one"))
      << verify.out;
  EXPECT_TRUE(Contains(verify.out, "verify: unreferenced: 0 bytes (0.0%)")) << verify.out;

  // Compacting in place of the index asks no --force; the data file must be a new one.
  ToolRun again = RunTool(Expand({"compact", "@/c.idx", "@/c.dat", "@/c.idx", "@/d.dat"}, scene.base));
  EXPECT_EQ(again.status, 0) << again.err;
  // The compacted file holds nothing to drop and already follows the order of the records, so
  // compacting it again must give the same bytes.
  EXPECT_EQ(ReadBytes(scene.Path("d.dat")), ReadBytes(scene.Path("c.dat")));
}

// Packs the offset into two words: its upper bits go into the fourth, its two lowest bits into the
// top of the fifth, above the stored size. Offset 10 with 4 stored bytes gives 10 >> 2 = 2 and (10
// & 3) << 30 | 4 = 0x80000004. `stored` must stay below 1 << 30 or it would run into the offset's
// bits.
PackIndexEntry Record(uint64_t offset, uint32_t stored, uint32_t size_flags) {
  PackIndexEntry e{0, 0, size_flags, static_cast<uint32_t>(offset >> 2),
                   static_cast<uint32_t>((offset & 3) << 30) | stored};
  return e;
}

// Records that share bytes go on sharing them; the bytes follow the order of the records.
TEST(ToolSafetyTest, CompactKeepsSharedRangesSharedInRecordOrder) {
  TempDir dir;
  std::string data = "0123456789ABCDEFGHIJ";
  std::vector<PackIndexEntry> records = {
      Record(10, 4, 0),  // "ABCD"
      Record(0, 3, 0),   // "012"
      Record(10, 4, 0),  // the same range as the first
      Record(12, 5, 0),  // "CDEFG": overlaps the first
      Record(17, 0, 0),  // empty
      Record(17, 3, 0),  // "HIJ": touches the one before, shares nothing
  };
  WriteBytes(dir.Path("s.idx"), MakeIndex(records));
  WriteBytes(dir.Path("s.dat"), data);
  ToolRun run = RunTool({"compact", dir.Path("s.idx"), dir.Path("s.dat"), dir.Path("c.idx"),
                         dir.Path("c.dat")});
  ASSERT_EQ(run.status, 0) << run.err;
  // Records 0, 2 and 3 overlap and form one range, 10 to 16, "ABCDEFG", which comes first because
  // record 0 does. "012" follows, then "HIJ". The bytes 3 to 9, "3456789", belong to no record and
  // are gone.
  EXPECT_EQ(ReadBytes(dir.Path("c.dat")), "ABCDEFG012HIJ");
  std::vector<PackIndexEntry> out = ParseIndex(ReadBytes(dir.Path("c.idx")));
  ASSERT_EQ(out.size(), records.size());
  std::vector<uint64_t> offsets;
  for (const PackIndexEntry& e : out) offsets.push_back(DataOffset(e));
  // The merged range starts at 0, so record 3, two bytes into it, gets 2. "012" starts behind its
  // 7 bytes, and "HIJ" at 7 + 3 = 10. The empty record takes 10 as well, since it holds no bytes
  // of its own.
  EXPECT_EQ(offsets, (std::vector<uint64_t>{0, 7, 0, 2, 10, 10}));
  for (size_t i = 0; i < out.size(); ++i) EXPECT_EQ(StoredSize(out[i]), StoredSize(records[i]));
  // 20 bytes became 13, so 7 are reclaimed, and 7 / 20 is 35.0%.
  EXPECT_TRUE(Contains(run.out, "reclaimed:  7 bytes (35.0%)")) << run.out;
}

// Bytes from a xorshift generator with a fixed start, so each run gets the same ones. LZO finds
// next to nothing to shorten in them, which keeps the compressed stream about as long as the
// content. The start must not be 0, from which xorshift never moves.
std::string NoiseBytes(size_t size) {
  std::string out(size, '\0');
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = static_cast<char>(x >> 32);
  }
  return out;
}

// An 824-byte index whose 40 records each claim a resource of 1 GiB: 38 with stored sizes no
// LZO1X stream can expand that far, and 2 on a real stream of 4.5 MiB that the bound lets
// through. Each is reported damaged, with memory that follows the stream, not the claim.
TEST(ToolSafetyTest, RecordsThatClaimHugeResourcesAreDamagedAtBoundedCost) {
  ASSERT_EQ(lzo_init(), LZO_E_OK);
  TempDir dir;
  std::string content = NoiseBytes(4608u << 10);
  std::string stream = Lzo1(content);
  // Guards the premise of the last two records: the stream must be long enough that 255 bytes for
  // each of its own could reach the claimed size. That takes at least 4210753 bytes, and the
  // content has 4718592. A shorter stream would be turned down by the bound without being
  // expanded.
  ASSERT_GT(stream.size() * 255, uint64_t{kMaxResourceSize});
  // The filler gives the 38 small records bytes inside the file: the last one starts at 37 * 20 =
  // 740 and ends at 760, so none of them is damaged for lying past the end.
  std::string data = std::string(1024, 'x') + stream;
  std::vector<PackIndexEntry> records;
  // The unpacked size stands above the two lowest bits of its word, hence the shift. 20 stored
  // bytes can expand to 20 * 255 = 5100 at most, far from the claimed 1073741823.
  for (uint32_t k = 0; k < 38; ++k) records.push_back(Record(20 * k, 20, kMaxResourceSize << 2));
  for (int k = 0; k < 2; ++k) {
    records.push_back(Record(1024, static_cast<uint32_t>(stream.size()), kMaxResourceSize << 2));
  }
  std::string index = MakeIndex(records);
  // A header of 24 bytes and 40 records of 20.
  ASSERT_EQ(index.size(), 824u);
  WriteBytes(dir.Path("claims.idx"), index);
  WriteBytes(dir.Path("claims.dat"), data);

  // 200 MiB leaves room for the 4.5 MiB stream and its content, but not for a buffer of the
  // claimed size of nearly 1 GiB. Where no limit can be set, the test still checks the reports,
  // just not the memory.
  uint64_t limit = MemoryLimitSupported() ? uint64_t{200} << 20 : 0;
  if (limit == 0) std::cout << "memory limit not applied in this build" << std::endl;
  ToolProcess verify_process =
      StartTool({"verify", dir.Path("claims.idx"), dir.Path("claims.dat")}, limit);
  ToolRun verify = FinishTool(&verify_process);
  EXPECT_EQ(verify.status, 1) << verify.err;
  std::vector<std::string> lines = SplitLines(verify.out);
  // One line for each of the 40 records and three lines of summary.
  ASSERT_EQ(lines.size(), 43u) << verify.out;
  EXPECT_EQ(lines[0],
            "entry 0: damaged: it claims 1073741823 unpacked bytes, more than its 20 stored bytes "
            "can expand to (LZO1X makes at most 255 of each)");
  // This record passes the bound, so its stream is really expanded; the size in the message is
  // what came out, not an estimate.
  EXPECT_EQ(lines[39], "entry 39: its LZO stream expands to " +
                           std::to_string(content.size()) +
                           " bytes, not its unpacked size of 1073741823");
  EXPECT_EQ(lines[40], "verify: 40 records, 0 sound");
  EXPECT_EQ(lines[42], "verify: FAILED, 40 problems");

  ToolProcess extract_process = StartTool(
      {"extract", dir.Path("claims.idx"), dir.Path("claims.dat"), dir.Path("r"), "ui"}, limit);
  ToolRun extract = FinishTool(&extract_process);
  EXPECT_EQ(extract.status, 1) << extract.err;
  // One line for each skipped record and nothing more, so a damaged record does not end the run
  // before the rest are looked at.
  EXPECT_EQ(SplitLines(extract.err).size(), 40u) << extract.err;
  EXPECT_EQ(extract.out, "extracted 0 of 40 resources into '" +
                             AsToolPrintsIt(dir.Path("r") + "\\CHS") + "'; 40 skipped\n");
}

// The densest stream LZO1X has: one literal, then one match whose length field runs on in
// `zeros` zero bytes (255 output bytes each), then the end marker. 289 + 255 zeros bytes from
// 9 + zeros: close to the 255 the damage bound allows, and never past it.
std::string DensestStream(size_t zeros) {
  // 18 announces 18 - 17 = 1 literal, the 'a'. 0x20 starts a match whose length field is 0,
  // meaning that the length goes on in the bytes behind it.
  std::string stream = {18, 'a', 0x20};
  stream += std::string(zeros, '\0');
  // 0xFF ends the length: 31 + 255 + 2 = 288 bytes and 255 for each zero before it. The next two
  // bytes give distance 1, which repeats the 'a', and 0x11 0 0 is the end marker. The size 6 must
  // be given, because a string made from the bare literal would stop at its first zero byte.
  stream += std::string("\xFF\0\0\x11\0\0", 6);
  return stream;
}

// Streams that expand far beyond their first buffer still come out whole: LZO1X-1's form of a
// run of one byte, and the densest stream there is.
TEST(ToolSafetyTest, HighlyCompressedResourcesExpandWhole) {
  ASSERT_EQ(lzo_init(), LZO_E_OK);
  std::string run_of_z(8u << 20, 'z');
  std::string densest = DensestStream(40000);
  // The literal and the match: 1 + 288 + 255 * 40000 = 10200289 bytes, from a stream of 40009.
  std::string densest_content = std::string(1 + 289 - 1 + 255 * 40000, 'a');
  for (const auto& [stream, content] :
       {std::make_pair(Lzo1(run_of_z), run_of_z), std::make_pair(densest, densest_content)}) {
    SCOPED_TRACE(content.size());
    // Checked first with the tests' own Decompress, so a mistake in the hand-made stream shows up
    // here and not as a failure of the tool.
    ASSERT_EQ(Decompress(stream, static_cast<uint32_t>(content.size())), content);
    // Asks for an expansion of more than 128 times, so that a buffer sized at some small multiple
    // of the stream is sure to be too short. For the densest stream this compares 320072 with
    // 637518.
    ASSERT_LT(stream.size() * 8, content.size() / 16);
    TempDir dir;
    WriteBytes(dir.Path("z.idx"),
               MakeIndex({Record(0, static_cast<uint32_t>(stream.size()),
                                 static_cast<uint32_t>(content.size()) << 2)}));
    WriteBytes(dir.Path("z.dat"), stream);
    ToolRun run = RunTool({"extract", dir.Path("z.idx"), dir.Path("z.dat"), dir.Path("r"), "ui"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(ReadBytes(ReplacementName(dir.Path("r"), "ui", 0, 4)), content);
  }
}

}  // namespace
}  // namespace raro_test
