// raro-rev dict new, add, set, remove and stats as a process, and how every dict command treats
// its output file: never over something that is not a regular file, never leaving a file of its
// own behind, never touching an old OUTPUT.partial.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>  // mkfifo
#endif

#include <filesystem>
#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/tool/DictTexts.h"
#include "tests/tool/SmallDisk.h"
#include "tests/tool/ToolRunner.h"

namespace raro_test {
namespace {

// Each test runs the tool as a separate process on files in its own temporary folder, then judges
// it by exit status, output lines and the bytes and names on disk. A typical path is to copy the
// sample dictionary, take its bytes or loaded entries as a baseline, run an edit, and load the
// result again. Refusals are checked against a listing of the folder taken just before the run, so
// a stray file shows as well as a changed one. That order matters: a listing taken before the last
// setup file is made would fail for the test's own files.
class ToolDictEditTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return dir_.Path("work/" + relative); }
  std::string Folder() const { return dir_.Path("work"); }
  // A copy of the sample dictionary to edit.
  std::string SampleCopy(const std::string& name) {
    // The edits run on a copy because --in-place would otherwise rewrite the example that other
    // tests read. Calling this again with the same name restores the copy to the sample's bytes.
    WriteBytes(Path(name), ReadBytes(ExamplesDir() + "/dict.txt"));
    return Path(name);
  }
  TempDir dir_;
};

// One line on standard error, holding `text`.
void ExpectOneErrorLine(const ToolRun& run, const std::string& text) {
  std::vector<std::string> lines = SplitLines(run.err);
  // The assertion guards lines[0] below against an empty list. A fatal failure in a helper returns
  // from the helper only, so the calling test goes on with its next check.
  ASSERT_EQ(lines.size(), 1u) << run.err;
  EXPECT_NE(lines[0].find(text), std::string::npos) << lines[0];
}

TEST_F(ToolDictEditTest, NewMakesAnEmptyDictionaryThatLoadsAndTakesEntries) {
  std::string file = Path("new.txt");
  ToolRun made = RunTool({"dict", "new", file});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(RunTool({"dict", "check", file}).status, 0);
  ToolRun shown = RunTool({"dict", "show", file});
  EXPECT_EQ(shown.status, 0) << shown.err;
  EXPECT_NE(shown.out.find("text dictionary, 0 entries"), std::string::npos) << shown.out;

  // These bytes serve twice: the refused second "new" must leave them alone, and the later edit in
  // place must put exactly them into the .bak file.
  const std::string empty = ReadBytes(file);
  ToolRun again = RunTool({"dict", "new", file});
  EXPECT_EQ(again.status, 1);
  ExpectOneErrorLine(again, "exists already");
  EXPECT_EQ(ReadBytes(file), empty);

  // The text goes in as UTF-8 on the command line and is expected as GBK in the loaded entry, so
  // this run covers the conversion too.
  ToolRun added = RunTool({"dict", "add", file, "Hello", kHelloUtf8, "--in-place"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(added.err, "");
  // Without a remark the entry's remark is empty.
  EXPECT_EQ(LoadedEntries(file), (std::vector<Entry>{{"Hello", kHelloGbk, ""}}));
  EXPECT_EQ(ReadBytes(file + ".bak"), empty);

  ToolRun binary = RunTool({"dict", "new", "--binary", Path("new.bin")});
  ASSERT_EQ(binary.status, 0) << binary.err;
  // The length 8 is needed because the literal holds NUL bytes; without it the string would end at
  // the first one and hold a single byte.
  EXPECT_EQ(ReadBytes(Path("new.bin")), std::string("\x01\0\0\0\0\0\0\0", 8));
  EXPECT_EQ(RunTool({"dict", "show", Path("new.bin")}).status, 0);
}

TEST_F(ToolDictEditTest, SetAndRemoveChangeOneEntryAndKeepTheOldFile) {
  std::string file = SampleCopy("dict.txt");
  const std::string before = ReadBytes(file);
  // This list is the running expectation: it gets the same change as the file below, and later
  // checks compare whole lists, so an edit that touched a second entry would fail.
  std::vector<Entry> entries = LoadedEntries(file);
  ToolRun set = RunTool({"dict", "set", file, "Hello World", "--chi", kWorldUtf8, "--remark",
                         "world only", "--in-place"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(set.out, "set the Chinese text and the remark of entry 3 'Hello World'; saved to " +
                         file + " (the file as it was: " + file + ".bak)\n");
  // Entry numbers count from 0, so the "entry 3" in the message is index 3 here.
  entries[3] = {"Hello World", kWorldGbk, "world only"};
  EXPECT_EQ(LoadedEntries(file), entries);
  EXPECT_EQ(ReadBytes(file + ".bak"), before);

  ToolRun stats = RunTool({"dict", "stats", file});
  EXPECT_EQ(stats.out, file + ": 10 entries: 10 translated, 0 untranslated, 10 with a remark\n");

  ToolRun removed = RunTool({"dict", "remove", file, "Cancel", "--out", Path("fewer.txt")});
  ASSERT_EQ(removed.status, 0) << removed.err;
  // "Cancel" is entry 0, so the list without it starts at begin() + 1. The source file must still
  // hold all ten entries, since --out writes elsewhere.
  EXPECT_EQ(LoadedEntries(Path("fewer.txt")),
            std::vector<Entry>(entries.begin() + 1, entries.end()));
  EXPECT_EQ(LoadedEntries(file), entries);

  // A binary dictionary stays binary.
  ASSERT_EQ(RunTool({"dict", "compile", file, Path("dict.bin")}).status, 0);
  // An empty --chi is a value, not a missing option: it clears the text, while the remark "button"
  // stays because --remark is not given. The count then moves from 10 translated to 9 translated
  // and 1 untranslated.
  ToolRun emptied = RunTool({"dict", "set", Path("dict.bin"), "Cancel", "--chi", "", "--in-place"});
  ASSERT_EQ(emptied.status, 0) << emptied.err;
  EXPECT_EQ(ReadBytes(Path("dict.bin"))[0], '\x01');
  EXPECT_EQ(LoadedEntries(Path("dict.bin"))[0], (Entry{"Cancel", "", "button"}));
  ToolRun untranslated = RunTool({"dict", "stats", Path("dict.bin")});
  EXPECT_NE(untranslated.out.find("9 translated, 1 untranslated"), std::string::npos);

  std::vector<std::string> names = FolderNames(Folder());
  // The first two rows name a key that is not there, the third a text holding a keyword of the
  // text format, and the last three an output that is also the input, which --force does not
  // permit.
  const std::vector<std::vector<std::string>> refused = {
      {"dict", "set", file, "No Such Key", "--chi", "x", "--in-place"},
      {"dict", "remove", file, "No Such Key", "--in-place"},
      {"dict", "set", file, "Cancel", "--chi", "durmo_res_CHI_End", "--in-place"},
      {"dict", "remove", file, "Cancel", "--out", file},
      {"dict", "export-po", file, file, "--force"},
      {"dict", "decompile", file, file, "--force"},
  };
  // Read again here because the "set" above has changed the file; the earlier bytes are now those
  // of the .bak file.
  const std::string now = ReadBytes(file);
  for (const auto& args : refused) {
    SCOPED_TRACE(args[1] + " " + args[3]);
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
    EXPECT_EQ(ReadBytes(file), now);
    EXPECT_EQ(FolderNames(Folder()), names);
  }
}

#ifndef _WIN32
// Links are made here with the POSIX calls; a Windows link asks for rights a test lacks.
TEST_F(ToolDictEditTest, TheBackupReplacesALinkOfItsNameNeverWhereTheLinkLeads) {
  namespace fs = std::filesystem;
  struct Row {
    const char* name;
    std::string link_to;  // what FILE.bak leads to
  };
  // Writing through the link would do different harm in each row: overwrite a stranger's file,
  // overwrite the dictionary being edited, fail on a folder, or create the missing target.
  const Row rows[] = {
      {"a link to another file", Path("other")},
      {"a link to the dictionary itself", Path("q.txt")},
      {"a link to a folder", Path("a folder")},
      {"a broken link", Path("nothing here")},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The rows share one folder, so the dictionary is copied afresh each time. That is why every
    // round ends with 11 entries, the sample's 10 and "Zebra".
    const std::string file = SampleCopy("q.txt"), backup = file + ".bak";
    const std::string before = ReadBytes(file);
    WriteBytes(Path("other"), "someone else's file");
    WriteBytes(Path("a folder/inside"), "x");
    // The previous round left a regular file of this name, and create_symlink throws if the name
    // is taken. On the first round there is nothing to remove, which is no error.
    fs::remove(backup);
    fs::create_symlink(row.link_to, backup);
    ToolRun run = RunTool({"dict", "add", file, "Zebra", "x", "--in-place"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("(the file as it was: " + backup + ")"), std::string::npos) << run.out;
    // symlink_status looks at the name itself; status would follow the link and could never report
    // one.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(backup)));
    EXPECT_EQ(ReadBytes(backup), before);
    EXPECT_EQ(LoadedEntries(file).size(), 11u);
    EXPECT_EQ(ReadBytes(Path("other")), "someone else's file");
    EXPECT_EQ(ReadBytes(Path("a folder/inside")), "x");
  }

  // A folder of that name is left alone, and the edit says what to do.
  const std::string file = SampleCopy("f.txt");
  const std::string before = ReadBytes(file);
  // Writing a file below this path makes FILE.bak a folder, and the file inside shows whether the
  // folder was replaced or emptied.
  WriteBytes(file + ".bak/inside", "x");
  std::vector<std::string> names = FolderNames(Folder());
  ToolRun refused = RunTool({"dict", "add", file, "Zebra", "x", "--in-place"});
  EXPECT_EQ(refused.status, 1);
  ExpectOneErrorLine(refused, "move '" + file + ".bak' away, or use --out NEW; nothing changed");
  EXPECT_EQ(ReadBytes(file), before);
  EXPECT_EQ(ReadBytes(file + ".bak/inside"), "x");
  EXPECT_EQ(FolderNames(Folder()), names);
}
#endif

TEST_F(ToolDictEditTest, LongTextsComeFromAFileOrStandardInput) {
  std::string file = SampleCopy("dict.txt");
  // 300,000 bytes of UTF-8, more than one argument may carry.
  std::string utf8, gbk;
  for (int i = 0; i < 50000; ++i) {
    utf8 += kHelloUtf8;
    gbk += kHelloGbk;
  }
  // The line end added here is missing from the expected text, so one line end at the end of the
  // file is not part of the entry.
  WriteBytes(Path("long.txt"), utf8 + "\n");
  ToolRun added = RunTool({"dict", "add", file, "Long", "--chi-file", Path("long.txt"), "--remark",
                           "r", "--out", Path("long-dict.txt")});
  ASSERT_EQ(added.status, 0) << added.err;
  std::vector<Entry> entries = LoadedEntries(Path("long-dict.txt"));
  ASSERT_EQ(entries.size(), 11u);
  EXPECT_EQ(entries[5], (Entry{"Long", gbk, "r"}));  // behind "Load Game"

  // Only the last CR LF is dropped; the one between the two lines must arrive unchanged in the
  // entry.
  WriteBytes(Path("piped.txt"), std::string("line 1\r\n") + kWorldUtf8 + "\r\n");
  ToolRun piped = RunToolWithInput(
      {"dict", "set", file, "Cancel", "--chi-file", "-", "--out", Path("piped-dict.txt")},
      Path("piped.txt"));
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(LoadedEntries(Path("piped-dict.txt"))[0],
            (Entry{"Cancel", std::string("line 1\r\n") + kWorldGbk, "button"}));

  // These bytes are GBK already. With --raw they must be stored as they are, without the
  // conversion from UTF-8 that the two runs above rely on.
  WriteBytes(Path("raw.txt"), kCancelGbk);
  ToolRun raw = RunTool({"dict", "set", file, "Hello World", "--chi-file", Path("raw.txt"), "--raw",
                         "--out", Path("raw-dict.txt")});
  ASSERT_EQ(raw.status, 0) << raw.err;
  EXPECT_EQ(LoadedEntries(Path("raw-dict.txt"))[3].chi, kCancelGbk);
}

// The middle one of the five keys is "Apple", which sorts before "Hello World", so a binary search
// would go on to "Mango" and "Yak" and miss entry 1. Finding the key takes a look at every entry.
TEST_F(ToolDictEditTest, AddRefusesAKeyThatIsThereInAnyOrderUnlessDuplicate) {
  // "Hello World" stands where a binary search of this unsorted table does not look.
  std::vector<Entry> entries = {{"Zebra", "z", ""},
                                {"Hello World", "h", ""},
                                {"Apple", "a", ""},
                                {"Mango", "m", ""},
                                {"Yak", "y", ""}};
  std::string file = Path("unsorted.txt");
  WriteBytes(file, TextDict(entries));
  ToolRun refused = RunTool({"dict", "add", file, "Hello World", "x", "--out", Path("two.txt")});
  EXPECT_EQ(refused.status, 1);
  ExpectOneErrorLine(refused, "holds the key 'Hello World' already (entry 1)");
  EXPECT_FALSE(FileExists(Path("two.txt")));

  // The duplicate goes directly behind the first holder, to index 2 of now 6 entries. The message
  // names no backup, since --out wrote a new file.
  ToolRun second = RunTool(
      {"dict", "add", file, "Hello World", "x", "second", "--duplicate", "--out", Path("two.txt")});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(second.out, "added entry 2 of 6; saved to " + Path("two.txt") + "\n");
  std::vector<Entry> two = LoadedEntries(Path("two.txt"));
  ASSERT_EQ(two.size(), 6u);
  EXPECT_EQ(two[2], (Entry{"Hello World", "x", "second"}));

  ToolRun ambiguous =
      RunTool({"dict", "set", Path("two.txt"), "Hello World", "--chi", "y", "--in-place"});
  EXPECT_EQ(ambiguous.status, 1);
  ExpectOneErrorLine(ambiguous,
                     "entries 1, 2 all hold the key 'Hello World'; choose one with "
                     "--entry N");
  // --entry takes the number the refusal printed. With entry 1 gone, the duplicate moves up from
  // index 2 to index 1, which shows that the right one was removed.
  ToolRun chosen =
      RunTool({"dict", "remove", Path("two.txt"), "Hello World", "--entry", "1", "--in-place"});
  ASSERT_EQ(chosen.status, 0) << chosen.err;
  EXPECT_EQ(LoadedEntries(Path("two.txt"))[1], (Entry{"Hello World", "x", "second"}));
}

TEST_F(ToolDictEditTest, OutputsAreNeverWhatIsNotARegularFile) {
  std::string sample = SampleCopy("dict.txt");
  ASSERT_EQ(RunTool({"dict", "compile", sample, Path("dict.bin")}).status, 0);
  std::string folder = Path("a folder");
  WriteBytes(folder + "/inside", "x");
  // The null device; on Windows also a reserved name inside a folder, which names it too.
  const std::string device = ToolRunsOnWindows() ? "NUL" : "/dev/null";
  const std::string device_in_folder = ToolRunsOnWindows() ? Path("nul.txt") : "/dev/null";
  // Some rows carry --force, which must not lift the refusal. The import-po row passes a
  // dictionary where a PO file belongs, yet the error expected is the one about the output, so
  // that check has to come before the input is judged.
  std::vector<std::vector<std::string>> rows = {
      {"dict", "new", folder},
      {"dict", "new", "--force", device},
      {"dict", "add", sample, "K", "v", "--out", folder, "--force"},
      {"dict", "compile", sample, folder},
      {"dict", "compile", sample, device_in_folder},
      {"dict", "decompile", Path("dict.bin"), folder, "--force"},
      {"dict", "import-po", sample, folder},
      {"dict", "update", sample, sample, "--out", device, "--force"},
  };
#ifndef _WIN32
  // Windows has no named pipe in the file system.
  ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0644), 0);
  // Opening a pipe for writing blocks until a reader opens it, and there is none here. The tool
  // must look at the file's type before it opens it, or the test would hang.
  rows.push_back({"dict", "compile", sample, Path("pipe")});
  rows.push_back({"dict", "export-po", sample, Path("pipe"), "--force"});
#endif
  // Taken after mkfifo, so that the pipe counts among the names that were there before.
  std::vector<std::string> names = FolderNames(Folder());
  for (const auto& args : rows) {
    SCOPED_TRACE(args[1] + " " + args.back());
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    ExpectOneErrorLine(run, "is not a regular file");
    EXPECT_EQ(FolderNames(Folder()), names);
    EXPECT_EQ(ReadBytes(folder + "/inside"), "x");
  }
}

TEST_F(ToolDictEditTest, NoFileOfItsOwnIsLeftAndAnOldPartialIsKept) {
  std::string sample = SampleCopy("dict.txt");
  WriteBytes(Path("out.txt.partial"), "a translator's file");
  WriteBytes(Path("dict.bin.partial"), "another one");
  ASSERT_EQ(RunTool({"dict", "compile", sample, Path("dict.bin")}).status, 0);
  ASSERT_EQ(RunTool({"dict", "decompile", Path("dict.bin"), Path("out.txt")}).status, 0);
  EXPECT_EQ(ReadBytes(Path("out.txt.partial")), "a translator's file");
  EXPECT_EQ(ReadBytes(Path("dict.bin.partial")), "another one");
  // The full list is spelled out, in sorted order, because two new outputs are expected here; any
  // further name is a leftover.
  EXPECT_EQ(FolderNames(Folder()),
            (std::vector<std::string>{"dict.bin", "dict.bin.partial", "dict.txt", "out.txt",
                                      "out.txt.partial"}));

  // A binary text may hold a keyword, which the text format cannot carry: the decompile writes
  // its file, finds that it does not load back, and removes it.
  WriteBytes(Path("keyword.bin"), BinaryDict({{"a", "x\r\ndurmo_res_CHI_End", ""}}));
  // The listing does not hold out2.txt, so an equal listing after the run proves that the output
  // was removed again.
  std::vector<std::string> names = FolderNames(Folder());
  ToolRun run = RunTool({"dict", "decompile", Path("keyword.bin"), Path("out2.txt")});
  EXPECT_EQ(run.status, 1);
  ExpectOneErrorLine(run, "does not load back");
  EXPECT_EQ(FolderNames(Folder()), names);
}

// On a full disk an edit in place and a compile say so in one line, in the words of the file
// the user named, and leave the dictionary as it was and no file of their own.
TEST_F(ToolDictEditTest, AFullDiskIsSaidInTheUsersWordsAndLeavesEveryFileAsItWas) {
  SmallDisk disk(Path("disk"));
  if (!disk.mounted) GTEST_SKIP() << disk.why_not;
  const std::string file = disk.folder + "/dict.txt";
  WriteBytes(file, ReadBytes(ExamplesDir() + "/dict.txt"));
  const std::string before = ReadBytes(file);
  // The key is taken from the copy itself, so the "set" below fails for want of space and not for
  // an unknown key.
  const std::string key = LoadedEntries(file).at(0).eng;
  // The disk is filled only after the dictionary is on it and has been read; filled earlier, there
  // would be no room for the copy.
  disk.Fill();
  struct Case {
    std::vector<std::string> args;
    std::string output;
  } cases[] = {
      {{"dict", "set", "--in-place", file, key, "--remark", "full"}, file},
      {{"dict", "compile", file, disk.folder + "/dict.bin"}, disk.folder + "/dict.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 1);
    // The message is checked in two pieces, its start and its end, because the figures between
    // them depend on the disk.
    ExpectOneErrorLine(run, "raro-rev: dict " + c.args[1] + ": cannot write '" + c.output +
                                "': the disk is full (");
    ExpectOneErrorLine(run, "needed); nothing written");
    EXPECT_EQ(ReadBytes(file), before);
    // Apart from the filler, the dictionary must stand alone: no .bak, no dict.bin and no partly
    // written file.
    EXPECT_EQ(FolderNames(disk.folder), (std::vector<std::string>{"dict.txt", "filler"}));
  }
}

}  // namespace
}  // namespace raro_test
