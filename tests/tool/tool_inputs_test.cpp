// raro-rev rebuild and verify take only inputs that belong together: a replacement that cannot be
// read stops the rebuild, an index and a data file of different rounds are refused, files named
// almost like replacements are listed, and every name is read as the library reads it. The
// packs are written by the test (HandPack), not by the library.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>  // geteuid
#endif

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "pack/PackIndex.h"
#include "tests/PackFixture.h"
#include "tests/TestSupport.h"
#include "tests/tool/FolderSnapshot.h"
#include "tests/tool/HandPack.h"
#include "tests/tool/SmallDisk.h"
#include "tests/tool/ToolRunner.h"

namespace fs = std::filesystem;

namespace raro_test {
namespace {


// A translator's folder: a pack of twelve resources (pack.idx, pack.dat), the data file a
// rebuild writes into (data.dat, a copy), and translations of entries 0 (LZO), 1 (raw) and 11
// (LZO) in work/CHS.
struct Round {
  std::string base;
  std::vector<HandResource> resources;
  HandPack pack;

  explicit Round(const std::string& folder) : base(folder) {
    resources = TwelveHandResources();
    pack = MakeHandPack(resources);
    WriteBytes(Path("pack.idx"), pack.index);
    WriteBytes(Path("pack.dat"), pack.data);
    WriteBytes(Path("data.dat"), pack.data);
    for (uint32_t i : {0u, 1u, 11u}) WriteBytes(Translation(i), Translated(i));
  }
  std::string Path(const std::string& relative) const { return base + "/" + relative; }
  std::string Translation(uint32_t i) const {
    return ReplacementName(Path("work"), "ui", i, NameFlags(resources[i]));
  }
  // A name below work/ that the tool composes ("CHS\\ui-00000000h") as it prints it.
  std::string Printed(const std::string& composed) const {
    return AsToolPrintsIt(Path("work") + "\\" + composed);
  }
  std::vector<std::string> Rebuild(const std::string& index_in = "pack.idx",
                                   const std::string& base_data = "data.dat",
                                   const std::string& index_out = "new.idx",
                                   const std::string& data_out = "data.dat") const {
    return {"rebuild", "--quiet",      Path(index_in), Path(base_data), Path("work"), "ui",
            Path(index_out), Path(data_out)};
  }
  static std::string Translated(uint32_t i) { return SampleBytes(300 + 50 * i, 100 + i); }
};

// The module whose first replacement-file read fails, built beside the gate module.
std::string ReadFaultModulePath() {
  fs::path gate = fs::u8path(GateModulePath());
  return (gate.parent_path() / ("raro_read_fault_module" + gate.extension().u8string())).u8string();
}

TEST(ToolInputsTest, AReplacementThatCannotBeReadStopsTheRebuildWithNothingWritten) {
  TempDir dir;
  Round round(dir.Path("my pack"));
  FolderSnapshot before = SnapshotFolder(round.base);
  std::vector<std::string> args = round.Rebuild();
  args.insert(args.begin() + 1, {"--module", ReadFaultModulePath()});
  ToolRun run = RunTool(args);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Contains(run.err, "raro-rev: rebuild refused: entry 0 ('" +
                                    round.Printed("CHS\\ui-00000000h") +
                                    "'): its replacement file is there but could not be read "
                                    "in full (an I/O error)"))
      << run.err;
  EXPECT_FALSE(FileExists(round.Path("new.idx")));
  EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(round.base)), "");
}

// A name an entry reads that is no file the tool can read stops the rebuild before anything is
// written, with the system's reason; --ignore-unread does not let it by, as the library would
// skip the name and the entry keep its old resource unseen.
TEST(ToolInputsTest, ANameAnEntryReadsThatCannotBeReadStopsTheRebuildEvenWithIgnoreUnread) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);  // puts what cannot be read at entry 2's name
    const char* reason;
    bool posix_only;  // Windows has no mode bits, and its links need a privilege
    bool as_another_user;  // root reads every file: the tool is run as nobody (setpriv)
  };
  const Case cases[] = {
      {"a folder of its name", [](const std::string& p) { fs::create_directories(fs::u8path(p)); },
       "it is a folder, not a file", false, false},
      {"a file no one may read",
       [](const std::string& p) {
         WriteBytes(p, Round::Translated(2));
         fs::permissions(fs::u8path(p), fs::perms::none);
       },
       "Permission denied", true, true},
      {"a link that leads to no file",
       [](const std::string& p) { fs::create_symlink(fs::u8path(p + ".gone"), fs::u8path(p)); },
       "it is a symbolic link that leads to no file", true, false},
  };
  for (const Case& c : cases) {
    for (bool ignore_unread : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (ignore_unread ? ", --ignore-unread" : ""));
      if (c.posix_only && ToolRunsOnWindows()) {
        std::cout << "skipped on Windows: " << c.name << std::endl;
        continue;
      }
      TempDir dir;
      Round round(dir.Path("my pack"));
      c.make(round.Translation(2));
      std::vector<std::string> args = round.Rebuild();
      if (ignore_unread) args.insert(args.begin() + 1, "--ignore-unread");
      args.insert(args.begin(), ToolPath());
#ifndef _WIN32
      if (c.as_another_user && geteuid() == 0) {
        if (RunProgram({"setpriv", "--version"}).status != 0) {
          std::cout << "skipped: " << c.name << ": root reads every file, and there is no "
                    << "setpriv to run the tool as another user" << std::endl;
          continue;
        }
        fs::permissions(dir.root(), fs::perms::owner_all | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read |
                                        fs::perms::others_exec);
        args.insert(args.begin(), {"setpriv", "--reuid=65534", "--regid=65534",
                                   "--clear-groups"});
      }
#endif
      FolderSnapshot before = SnapshotFolder(round.base);
      ToolRun run = RunProgram(args);
      EXPECT_EQ(run.status, 1) << run.out << run.err;
      EXPECT_EQ(run.err, "raro-rev: rebuild: cannot read '" +
                             round.Printed("CHS\\ui-00000002h") + "': " + c.reason +
                             "; entry 2 reads it: make it readable, or move it out of '" +
                             round.Printed("CHS") +
                             "' for the entry to keep its resource; nothing written\n");
      EXPECT_FALSE(FileExists(round.Path("new.idx")));
      EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(round.base)), "");
    }
  }
}

// A translation that goes away after the checks, while the library runs, is skipped by the
// library; the record it kept is found after the call, and the round is undone.
TEST(ToolInputsTest, ATranslationThatGoesAwayDuringTheCallFailsTheRebuild) {
  TempDir dir;
  Round round(dir.Path("my pack"));
  WriteBytes(round.Path("work/gate-module"), ModulePath());
  std::string data_before = ReadBytes(round.Path("data.dat"));
  std::vector<std::string> args = round.Rebuild();
  args.insert(args.begin() + 1, {"--module", GateModulePath()});
  ToolProcess process = StartTool(args);
  auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!FileExists(round.Path("work/gate-entered")) &&
         std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(FileExists(round.Path("work/gate-entered")));
  fs::remove(fs::u8path(round.Translation(11)));
  WriteBytes(round.Path("work/gate-open"), "");
  ToolRun run = FinishTool(&process);
  EXPECT_EQ(run.status, 1) << run.out;
  // (Progress lines come first when the call takes long.)
  std::vector<std::string> lines = SplitLines(run.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "raro-rev: rebuild: entry 11 kept its old record, but '" +
                         round.Printed("CHS\\ui-0000000Bh") +
                         "' was there to replace it: the library could not read it (it is not "
                         "there); '" + round.Path("new.idx") + "' was not written, '" +
                         round.Path("data.dat") + "' was cut back to its " +
                         std::to_string(data_before.size()) + " bytes");
  EXPECT_FALSE(FileExists(round.Path("new.idx")));
  EXPECT_EQ(ReadBytes(round.Path("data.dat")), data_before);
}

TEST(ToolInputsTest, AnIndexThatDoesNotDescribeTheBaseDataIsRefusedWithNothingWritten) {
  struct Case {
    const char* name;
    // Runs on the folder after a first round (new.idx, data.dat grown) and gives the second
    // round's rebuild.
    std::function<std::vector<std::string>(const Round&)> second_round;
    const char* first_entry;  // the first entry the refusal names
    const char* also;         // found in the refusal's first line too, or null
  };
  // Every LZO entry translated: the rebuild keeps only raw records, whose bytes show nothing.
  auto translate_every_lzo_entry = [](const Round& r) {
    for (uint32_t i = 0; i < r.resources.size(); ++i) {
      if (!r.resources[i].raw) WriteBytes(r.Translation(i), Round::Translated(i));
    }
  };
  auto compact = [](const Round& r) {
    ToolRun run = RunTool({"compact", r.Path("new.idx"), r.Path("data.dat"), r.Path("small.idx"),
                           r.Path("small.dat")});
    EXPECT_EQ(run.status, 0) << run.err;
  };
  const Case cases[] = {
      {"last round's index with the original data",
       [](const Round& r) {
         // Entry 11 has no replacement this time: its record points past the original data.
         fs::remove(r.Translation(11));
         WriteBytes(r.Path("fresh.dat"), r.pack.data);
         return r.Rebuild("new.idx", "pack.dat", "next.idx", "fresh.dat");
       },
       // Entry 0 is replaced, but its record came with this index all the same.
       "entry 0 (LZO, replaced): its range ", nullptr},
      {"the original index with a compacted data file",
       [](const Round& r) {
         ToolRun compact = RunTool({"compact", r.Path("new.idx"), r.Path("data.dat"),
                                    r.Path("small.idx"), r.Path("small.dat")});
         EXPECT_EQ(compact.status, 0) << compact.err;
         return r.Rebuild("pack.idx", "small.dat", "next.idx", "small.dat");
       },
       // Entry 0's old stream is expanded too, as raw records (4, 10) are kept.
       "entry 0 (LZO, replaced): ", nullptr},
      {"a compacted index with the data file it was compacted from, only raw entries kept",
       [&](const Round& r) {
         compact(r);
         translate_every_lzo_entry(r);
         return r.Rebuild("small.idx", "data.dat", "next.idx", "data.dat");
       },
       "entry 0 (LZO, replaced): ",
       "; the raw entries 4, 10 it keeps would read whatever lies at their records, which "
       "nothing shows to be theirs"},
      {"the index before compacting with the compacted data, only raw entries kept",
       [&](const Round& r) {
         compact(r);
         translate_every_lzo_entry(r);
         return r.Rebuild("new.idx", "small.dat", "next.idx", "small.dat");
       },
       "entry 0 (LZO, replaced): its range ", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Round round(dir.Path("my pack"));
    ToolRun first = RunTool(round.Rebuild());
    ASSERT_EQ(first.status, 0) << first.err;
    std::vector<std::string> args = c.second_round(round);
    FolderSnapshot before = SnapshotFolder(round.base);
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1) << run.out;
    std::vector<std::string> lines = SplitLines(run.err);
    ASSERT_GE(lines.size(), 2u) << run.err;
    EXPECT_EQ(lines[0].rfind("raro-rev: rebuild: ", 0), 0u) << run.err;
    EXPECT_TRUE(Contains(lines[0], "' does not describe this data file (an index of another "
                                   "round, or a compacted data file?)"))
        << run.err;
    EXPECT_TRUE(Contains(lines[0], "nothing written")) << run.err;
    if (c.also != nullptr) {
      EXPECT_TRUE(Contains(lines[0], c.also)) << run.err;
    }
    EXPECT_EQ(lines[1].rfind(std::string("  ") + c.first_entry, 0), 0u) << run.err;
    EXPECT_FALSE(FileExists(round.Path("next.idx")));
    EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(round.base)), "");
  }
}

// With every entry replaced nothing of the base data is kept: an index whose records point past
// an empty data file (a pack built from nothing, a round of another pack's index) is taken.
TEST(ToolInputsTest, AnIndexThatDescribesNothingKeptIsTakenWhenEveryEntryIsReplaced) {
  TempDir dir;
  Round round(dir.Path("my pack"));
  for (uint32_t i = 0; i < round.resources.size(); ++i) {
    WriteBytes(round.Translation(i), Round::Translated(i));
  }
  WriteBytes(round.Path("empty.dat"), "");
  ToolRun run = RunTool(round.Rebuild("pack.idx", "empty.dat", "new.idx", "empty.dat"));
  ASSERT_EQ(run.status, 0) << run.err;
  ToolRun verify = RunTool({"verify", round.Path("new.idx"), round.Path("empty.dat"),
                            round.Path("work"), "ui"});
  EXPECT_EQ(verify.status, 0) << verify.out;
}

TEST(ToolInputsTest, VerifyReportsRecordsThatShareSomeBytesButNotAll) {
  TempDir dir;
  Round round(dir.Path("my pack"));
  // Entry 4 (raw) points into the middle of entry 1's bytes (raw), as a kept record written
  // over by new bytes does; entry 7 shares all of entry 6's, as compact keeps shared bytes.
  std::string index = round.pack.index;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&index[0]);
  PackIndexEntry one, four, six, seven;
  ASSERT_TRUE(ReadPackIndexEntry(bytes, index.size(), 1, &one));
  ASSERT_TRUE(ReadPackIndexEntry(bytes, index.size(), 4, &four));
  ASSERT_TRUE(ReadPackIndexEntry(bytes, index.size(), 6, &six));
  ASSERT_TRUE(ReadPackIndexEntry(bytes, index.size(), 7, &seven));
  ASSERT_GT(StoredSize(one), 6u);
  SetPlace(&four, static_cast<uint32_t>(DataOffset(one)) + 1, 5);
  seven = six;
  ASSERT_TRUE(WritePackIndexEntry(bytes, index.size(), 4, four));
  ASSERT_TRUE(WritePackIndexEntry(bytes, index.size(), 7, seven));
  WriteBytes(round.Path("overlap.idx"), index);

  ToolRun run = RunTool({"verify", round.Path("overlap.idx"), round.Path("pack.dat")});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(Contains(run.out, "overlap: entries 1 (" + std::to_string(DataOffset(one)) + "+" +
                                    std::to_string(StoredSize(one)) + ") and 4 (" +
                                    std::to_string(DataOffset(one) + 1) +
                                    "+5) share some of their bytes but not all"))
      << run.out;
  EXPECT_FALSE(Contains(run.out, "entries 6")) << run.out;
  EXPECT_TRUE(Contains(run.out, "verify: FAILED, 1 problem\n")) << run.out;

  // The pack as made has no such pair.
  ToolRun sound = RunTool({"verify", round.Path("pack.idx"), round.Path("pack.dat")});
  EXPECT_EQ(sound.status, 0) << sound.out;
  EXPECT_FALSE(Contains(sound.out, "overlap")) << sound.out;
}

TEST(ToolInputsTest, FilesNamedAlmostLikeAReplacementAreRefusedAndListed) {
  struct Case {
    const char* file;  // a copy of entry 0's translation under this name
    const char* line;  // the line that lists it
  };
  const Case cases[] = {
      {"ui-00000000h.txt",
       "'ui-00000000h.txt': entry 0 reads 'ui-00000000h' (the name goes on with '.txt')"},
      {"ui-00000005", "'ui-00000005': entry 5 reads 'ui-00000005h' (no 'h' follows the entry "
                      "number)"},
      {"ui-00000004", "'ui-00000004': entry 4 reads 'ui-00000004h-un' (no 'h' follows the entry "
                      "number; a raw resource's name ends in '-un')"},
      {"ui_00000005h", "'ui_00000005h': entry 5 reads 'ui-00000005h' ('_' follows the prefix, "
                       "not '-')"},
      {"ui.00000003h", "'ui.00000003h': entry 3 reads 'ui-00000003h' ('.' follows the prefix, "
                       "not '-')"},
      {"ui-notes.txt", "'ui-notes.txt': entry 0 reads 'ui-00000000h' (no entry number follows "
                       "the prefix; no 'h' follows the entry number; the name goes on with "
                       "'notes.txt')"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    TempDir dir;
    Round round(dir.Path("my pack"));
    // Names that do not begin with the prefix and a separator stay allowed.
    WriteBytes(round.Path("work/CHS/notes.txt"), "left alone");
    WriteBytes(round.Path("work/CHS/uinotes.txt"), "left alone");
    WriteBytes(round.Path("work/CHS/") + c.file, Round::Translated(0));
    FolderSnapshot before = SnapshotFolder(round.base);
    ToolRun run = RunTool(round.Rebuild());
    EXPECT_EQ(run.status, 1) << run.out;
    std::vector<std::string> lines = SplitLines(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err;
    EXPECT_TRUE(Contains(lines[0], "rebuild: 1 file in '" + round.Printed("CHS") +
                                       "' looks meant for this pack but no entry reads it"))
        << run.err;
    EXPECT_EQ(lines[1], std::string("  ") + c.line);
    EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(round.base)), "");

    ToolRun verify =
        RunTool({"verify", round.Path("pack.idx"), round.Path("pack.dat"), round.Path("work"), "ui"});
    EXPECT_EQ(verify.status, 1) << verify.out;
    EXPECT_TRUE(Contains(verify.out, std::string("unread: ") + c.line + "\n")) << verify.out;

    std::vector<std::string> anyway = round.Rebuild();
    anyway.insert(anyway.begin() + 1, "--ignore-unread");
    EXPECT_EQ(RunTool(anyway).status, 0);
  }
}

TEST(ToolInputsTest, BackslashNamesAreReadAsTheLibraryReadsThem) {
  if (ToolRunsOnWindows()) GTEST_SKIP() << "a backslash is the system's own separator there";
  TempDir dir;
  Round round(dir.Path("my pack"));
  WriteBytes(round.Path("game/pack.dat"), round.pack.data);

  // INDEX_OUT names DATA_OUT once '\\' is a separator: refused before the call, nothing left.
  FolderSnapshot before = SnapshotFolder(round.base);
  ToolRun same = RunTool({"rebuild", "--quiet", round.Path("pack.idx"), round.Path("game/pack.dat"),
                          round.Path("work"), "ui", round.Path("game\\pack.dat"),
                          round.Path("game/pack.dat")});
  EXPECT_EQ(same.status, 1) << same.out;
  EXPECT_EQ(same.err, "raro-rev: rebuild: INDEX_OUT and DATA_OUT name one file ('" +
                          round.Path("game/pack.dat") +
                          "'): the new index would overwrite the data; give them different "
                          "names\n");
  EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(round.base)), "");

  // A ROOT and an INDEX_OUT spelled with '\\' are the folders the library writes into.
  fs::create_directories(round.Path("out"));
  ToolRun run = RunTool({"rebuild", "--quiet", round.Path("pack.idx"), round.Path("data.dat"),
                         round.base + "\\work", "ui", round.Path("out\\new.idx"),
                         round.Path("data.dat")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "  new index:  " + round.Path("out/new.idx") + "\n")) << run.out;
  EXPECT_TRUE(FileExists(round.Path("out/new.idx")));
  EXPECT_FALSE(FileExists(round.Path("out\\new.idx")));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(fs::u8path(round.Path("out")))) {
    left.push_back(e.path().filename().u8string());
  }
  EXPECT_EQ(left, std::vector<std::string>{"new.idx"});
}

TEST(ToolInputsTest, VerifyCountsAnUnreadableReplacementAsAProblemAndComparesSizesFirst) {
  TempDir dir;
  Round round(dir.Path("my pack"));
  ToolRun rebuilt = RunTool(round.Rebuild());
  ASSERT_EQ(rebuilt.status, 0) << rebuilt.err;
  // Entry 0's file is there but is no file to read (a folder of its name); entry 11's is one
  // byte longer than its resource.
  fs::remove(fs::u8path(round.Translation(0)));
  fs::create_directories(fs::u8path(round.Translation(0)));
  WriteBytes(round.Translation(11), Round::Translated(11) + "!");

  ToolRun run = RunTool({"verify", round.Path("new.idx"), round.Path("data.dat"),
                         round.Path("work"), "ui"});
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(Contains(run.out, "entry 0: its replacement file cannot be read: '" +
                                    round.Printed("CHS\\ui-00000000h") + "' is not a file\n"))
      << run.out;
  const std::string size = std::to_string(Round::Translated(11).size());
  EXPECT_TRUE(Contains(run.out, "entry 11: differs from '" + round.Printed("CHS\\ui-0000000Bh") +
                                    "' in size (resource " + size + " bytes, file " +
                                    std::to_string(Round::Translated(11).size() + 1) +
                                    " bytes)\n"))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "12 sound, 1 equal to their replacement files, 9 without one\n"))
      << run.out;
  EXPECT_TRUE(Contains(run.out, "verify: FAILED, 2 problems\n")) << run.out;
}

TEST(ToolInputsTest, OutputsAndBasesThatCannotBeWrittenAreRefusedBeforeTheCall) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after "rebuild --quiet", "@" the folder
    std::string message;           // the whole error line
  };
  TempDir dir;
  Round round(dir.Path("my pack"));
  // A base of exactly 4294967295 bytes: all ones, the library's failure value.
  MakeSparseFile(round.Path("big.dat"), 0xFFFFFFFFu);
  auto at = [&](const std::string& relative) { return round.Path(relative); };
  const Case cases[] = {
      {"INDEX_OUT a folder to be made",
       {at("pack.idx"), at("data.dat"), at("work"), "ui", at("newdir/"), at("data.dat")},
       "rebuild: INDEX_OUT '" + at("newdir/") + "' names a folder, not a file; give the file's "
       "name (for example '" + at("newdir/") + "ui.idx'); nothing written"},
      {"DATA_OUT a folder to be made",
       {at("pack.idx"), at("data.dat"), at("work"), "ui", at("new.idx"), at("newdir/")},
       "rebuild: DATA_OUT '" + at("newdir/") + "' names a folder, not a file; give the file's "
       "name (for example '" + at("newdir/") + "ui.dat'); nothing written"},
      {"BASE_DATA of 4294967295 bytes",
       {at("pack.idx"), at("big.dat"), at("work"), "ui", at("new.idx"), at("big.dat")},
       "rebuild: BASE_DATA '" + at("big.dat") + "' is 4294967295 bytes (4.0 GiB); its size is "
       "the 32-bit offset of the new bytes, so it must be smaller than 4294967295 bytes; "
       "compact the pack first; nothing written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FolderSnapshot before = SnapshotFolder(round.base);
    std::vector<std::string> args = {"rebuild", "--quiet"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1) << run.out;
    EXPECT_EQ(run.err, "raro-rev: " + c.message + "\n");
    EXPECT_FALSE(fs::exists(fs::u8path(at("newdir"))));
    EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(round.base)), "");
  }
}

TEST(ToolInputsTest, ANewIndexOnAFullDiskSaysTheDiskIsFull) {
  TempDir dir;
  Round round(dir.Path("my pack"));
  SmallDisk small(round.Path("small"));
  if (!small.mounted) GTEST_SKIP() << small.why_not;
  // Filled to the last byte: the temporary for the new index can be made (no bytes), its
  // bytes cannot be written.
  small.Fill();
  FolderSnapshot before = SnapshotFolder(round.base);
  ToolRun run = RunTool(round.Rebuild("pack.idx", "data.dat", "small/new.idx", "data.dat"));
  FolderSnapshot after = SnapshotFolder(round.base);
  EXPECT_EQ(run.status, 1) << run.out;
  EXPECT_TRUE(Contains(run.err, "raro-rev: rebuild refused: the new index could not be written "
                                "in full: the disk is full ("))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "'" + round.Path("data.dat") + "' was cut back to its ")) << run.err;
  EXPECT_EQ(SnapshotDifference(before, after), "");
}

TEST(ToolInputsTest, AnEmptiedLzoResourceIsNamedAsRawFromTheNextRoundOn) {
  TempDir dir;
  Round round(dir.Path("my pack"));
  const std::string lzo_name = ReplacementName(round.Path("work"), "ui", 2, 4);
  WriteBytes(lzo_name, "");
  ToolRun run = RunTool(round.Rebuild());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(Contains(run.out, "  replaced:   4 (2 LZO, 2 raw)\n")) << run.out;
  EXPECT_TRUE(Contains(run.out, "  emptied:    entry 2 is empty now and reads as raw: its file "
                                "must be named '" + round.Printed("CHS\\ui-00000002h-un") +
                                "' from the next round on\n"))
      << run.out;

  const std::string line =
      "'ui-00000002h': entry 2 reads 'ui-00000002h-un' (the entry is empty now and reads as raw: "
      "its file must be named 'ui-00000002h-un' from the next round on)";
  ToolRun verify = RunTool({"verify", round.Path("new.idx"), round.Path("data.dat"),
                            round.Path("work"), "ui"});
  EXPECT_EQ(verify.status, 1) << verify.out;
  EXPECT_TRUE(Contains(verify.out, "unread: " + line + "\n")) << verify.out;

  // The next round refuses the old name and says why; under the new one it goes through.
  ToolRun next = RunTool(round.Rebuild("new.idx", "data.dat", "next.idx", "data.dat"));
  EXPECT_EQ(next.status, 1) << next.out;
  EXPECT_TRUE(Contains(next.err, "\n  " + line + "\n")) << next.err;
  fs::rename(fs::u8path(lzo_name), fs::u8path(ReplacementName(round.Path("work"), "ui", 2, 0)));
  ToolRun renamed = RunTool(round.Rebuild("new.idx", "data.dat", "next.idx", "data.dat"));
  EXPECT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_FALSE(Contains(renamed.out, "emptied")) << renamed.out;
}

TEST(ToolInputsTest, ADryRunChecksEverythingListsEveryEntryAndWritesNothing) {
  TempDir dir;
  Round round(dir.Path("my pack"));
  // Only entry 0 is translated: eleven entries keep their records.
  fs::remove(fs::u8path(round.Translation(1)));
  fs::remove(fs::u8path(round.Translation(11)));
  FolderSnapshot before = SnapshotFolder(round.base);
  std::vector<std::string> args = round.Rebuild("pack.idx", "data.dat", "out/new.idx");
  args.insert(args.begin() + 1, "--dry-run");
  ToolRun run = RunTool(args);
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_EQ(lines.size(), 15u) << run.out;
  EXPECT_EQ(lines[0], "entry 0: LZO, reads '" + round.Printed("CHS\\ui-00000000h") + "' (" +
                          std::to_string(Round::Translated(0).size()) + " bytes)");
  EXPECT_EQ(lines[1], "entry 1: raw, keeps its record (no '" +
                          round.Printed("CHS\\ui-00000001h-un") + "')");
  EXPECT_EQ(lines[11], "entry 11: LZO, keeps its record (no '" +
                           round.Printed("CHS\\ui-0000000Bh") + "')");
  EXPECT_EQ(lines[13], "  kept:       11 (no replacement file): entries 1, 2, 3, 4, 5, 6, 7, 8, "
                       "9, 10 and 1 more (--list names them all)");
  EXPECT_EQ(lines[14], "dry run: nothing written");
  // No folder, no temporary, no lock.
  EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(round.base)), "");

  // A dry run refuses what the real run refuses.
  WriteBytes(round.Path("work/CHS/ui_00000005h"), "misnamed");
  ToolRun refused = RunTool(args);
  EXPECT_EQ(refused.status, 1) << refused.out;
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(Contains(refused.err, "'ui_00000005h': entry 5 reads 'ui-00000005h'")) << refused.err;
  fs::remove(fs::u8path(round.Path("work/CHS/ui_00000005h")));

  // The real run's summary names the kept entries the same way; --list names them all.
  std::vector<std::string> listed = round.Rebuild();
  listed.insert(listed.begin() + 1, "--list");
  ToolRun real = RunTool(listed);
  EXPECT_EQ(real.status, 0) << real.err;
  EXPECT_TRUE(Contains(real.out, "  kept:       11 (no replacement file): entries 1, 2, 3, 4, 5, "
                                 "6, 7, 8, 9, 10, 11\n"))
      << real.out;
}

}  // namespace
}  // namespace raro_test
