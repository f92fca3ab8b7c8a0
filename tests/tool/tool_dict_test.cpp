// raro-rev dict as a process: show, add, compile, decompile and match on the sample dictionary
// and on small texts the tests write.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/tool/DictTexts.h"
#include "tests/tool/ToolRunner.h"

namespace raro_test {
namespace {

class ToolDictTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const {
    return dir_.Path("dict files/" + relative);
  }
  std::string SampleDict() const { return ExamplesDir() + "/dict.txt"; }
  TempDir dir_;
};

TEST_F(ToolDictTest, CompileThenDecompileKeepsEveryEntryByteForByte) {
  ToolRun compile = RunTool({"dict", "compile", SampleDict(), Path("ui.bin")});
  ASSERT_EQ(compile.status, 0) << compile.err;
  EXPECT_EQ(compile.out, "compiled 10 entries into " + Path("ui.bin") + "\n");
  ToolRun decompile = RunTool({"dict", "decompile", Path("ui.bin"), Path("ui.txt")});
  ASSERT_EQ(decompile.status, 0) << decompile.err;

  std::vector<Entry> original = LoadedEntries(SampleDict());
  ASSERT_EQ(original.size(), 10u);
  EXPECT_EQ(LoadedEntries(Path("ui.bin")), original);
  EXPECT_EQ(LoadedEntries(Path("ui.txt")), original);

  // The binary layout: version 1, the count, then the first record's key at text position 0.
  std::string bin = ReadBytes(Path("ui.bin"));
  EXPECT_EQ(bin.substr(0, 8), std::string("\x01\0\0\0\x0A\0\0\0", 8));
  EXPECT_EQ(bin.substr(8 + 24 * 10, 7), std::string("Cancel\0", 7));
}

TEST_F(ToolDictTest, OneEntryIsCountedInTheSingular) {
  WriteBytes(Path("one.txt"), TextDict({{"Hello", "x", "r"}}));
  struct Row {
    std::vector<std::string> args;
    std::string out;  // the start of what it prints
  };
  const Row rows[] = {
      {{"dict", "show", Path("one.txt")}, Path("one.txt") + ": text dictionary, 1 entry, data"},
      {{"dict", "compile", Path("one.txt"), Path("one.bin")}, "compiled 1 entry into"},
      {{"dict", "decompile", Path("one.bin"), Path("back.txt")}, "decompiled 1 entry into"},
      {{"dict", "export-po", Path("one.txt"), Path("one.po")}, "exported 1 entry to"},
      {{"dict", "import-po", Path("one.po"), Path("po.txt")}, "imported 1 entry into"},
      {{"dict", "update", Path("one.txt"), Path("one.po"), "--out", Path("new.txt")},
       "updated " + Path("one.txt") + " to the 1 key of"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[1]);
    ToolRun run = RunTool(row.args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.compare(0, row.out.size(), row.out), 0) << run.out;
  }
}

TEST_F(ToolDictTest, CompileSortsAnUnsortedTextAndTheLookupsFindEveryKey) {
  WriteBytes(Path("unsorted.txt"), "header\r\n" + Block(0, "zebra", "Z", "") +
                                       Block(1, "apple", "A", "fruit") + Block(2, "mango", "M", ""));
  ToolRun compile = RunTool({"dict", "compile", Path("unsorted.txt"), Path("sorted.bin")});
  ASSERT_EQ(compile.status, 0) << compile.err;
  EXPECT_NE(compile.out.find("sorted: 1 stood out of key order"), std::string::npos) << compile.out;
  std::vector<Entry> sorted = LoadedEntries(Path("sorted.bin"));
  ASSERT_EQ(sorted.size(), 3u);
  EXPECT_EQ(sorted[0], (Entry{"apple", "A", "fruit"}));
  EXPECT_EQ(sorted[2], (Entry{"zebra", "Z", ""}));

  ToolRun show = RunTool({"dict", "show", Path("sorted.bin"), "mango", "zebra"});
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find("#1  mango"), std::string::npos) << show.out;
  EXPECT_NE(show.out.find("#2  zebra"), std::string::npos) << show.out;
}

TEST_F(ToolDictTest, ShowPrintsUtf8OrRawGbk) {
  ToolRun shown = RunTool({"dict", "show", SampleDict(), "Cancel"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out, SampleDict() + ": text dictionary, 10 entries, data size 1969 bytes\n" +
                           "#0  Cancel\n    chi:    " + kCancelUtf8 + "\n    remark: button\n");
  ToolRun raw = RunTool({"dict", "show", "--raw", SampleDict(), "Cancel"});
  EXPECT_NE(raw.out.find(std::string("chi:    ") + kCancelGbk + "\n"), std::string::npos);

  // What was found goes to standard output; what was not, to one line on standard error.
  ToolRun missing = RunTool({"dict", "show", SampleDict(), "Cancel", "No Such Key"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("#0  Cancel"), std::string::npos) << missing.out;
  EXPECT_EQ(missing.err, "raro-rev: dict show: 1 of 2 keys not found in '" + SampleDict() +
                             "': 'No Such Key'\n");
}

TEST_F(ToolDictTest, ShowPrintsJsonForScripts) {
  ToolRun run = RunTool({"dict", "show", "--json", SampleDict(), "Hello World", "Nothing"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
  nlohmann::json shown = nlohmann::json::parse(run.out);
  EXPECT_EQ(shown["format"], "text");
  EXPECT_EQ(shown["entries"], 10);
  EXPECT_EQ(shown["data_size"], 1969);
  ASSERT_EQ(shown["results"].size(), 1u);
  EXPECT_EQ(shown["results"][0],
            (nlohmann::json{{"entry", 3},
                            {"key", "Hello World"},
                            {"chi", std::string(kHelloUtf8) + kWorldUtf8},
                            {"remark", "greeting"}}));
  EXPECT_EQ(shown["not_found"], nlohmann::json::array({"Nothing"}));

  ToolRun all = RunTool({"dict", "show", "--json", SampleDict()});
  ASSERT_EQ(all.status, 0) << all.err;
  EXPECT_EQ(nlohmann::json::parse(all.out)["results"].size(), 10u);
}

TEST_F(ToolDictTest, AddSavesToANewFileAndNeverOverwrites) {
  // 确定 (OK) given as UTF-8 on the command line, stored as GBK.
  ToolRun add = RunTool({"dict", "add", SampleDict(), "OK", "\xE7\xA1\xAE\xE5\xAE\x9A", "button",
                         "--out", Path("more.txt")});
  ASSERT_EQ(add.status, 0) << add.err;
  EXPECT_EQ(add.out, "added entry 6 of 11; saved to " + Path("more.txt") + "\n");
  std::vector<Entry> entries = LoadedEntries(Path("more.txt"));
  ASSERT_EQ(entries.size(), 11u);
  EXPECT_EQ(entries[6], (Entry{"OK", "\xC8\xB7\xB6\xA8", "button"}));

  std::string before = ReadBytes(Path("more.txt"));
  ToolRun again = RunTool(
      {"dict", "add", SampleDict(), "Yes", "Y", "--out", Path("more.txt")});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
  EXPECT_EQ(ReadBytes(Path("more.txt")), before);

  ToolRun present =
      RunTool({"dict", "add", SampleDict(), "Cancel", "X", "--out", Path("other.txt")});
  EXPECT_EQ(present.status, 1);
  EXPECT_NE(present.err.find("holds the key 'Cancel' already"), std::string::npos) << present.err;
  EXPECT_FALSE(FileExists(Path("other.txt")));
}

TEST_F(ToolDictTest, MatchFeedsThePiecesInTurn) {
  ToolRun run = RunTool({"dict", "match", SampleDict(), "Hello", "World"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // 你好世 then 界: the first slice widens to the whole third character.
  EXPECT_EQ(run.out,
            "'Hello' -> 1 (goes on) '\xE4\xBD\xA0\xE5\xA5\xBD\xE4\xB8\x96'\n"
            "'World' -> 2 (complete) '\xE7\x95\x8C'\n");
  ToolRun whole = RunTool({"dict", "match", SampleDict(), "Hello World"});
  EXPECT_EQ(whole.status, 1);
  EXPECT_EQ(whole.out, "'Hello World' -> 0 (no match)\n");
  EXPECT_EQ(SplitLines(whole.err).size(), 1u) << whole.err;
  EXPECT_NE(whole.err.find("1 piece of 1 got 0, the first 'Hello World'"), std::string::npos)
      << whole.err;
  ToolRun small = RunTool({"dict", "match", "--size", "2", SampleDict(), "Hello"});
  EXPECT_EQ(small.out, "'Hello' -> 0 (no match)\n");
}

TEST_F(ToolDictTest, DamagedOrForeignFilesGiveOneClearLine) {
  WriteBytes(Path("no-blocks.txt"), "just some text\nwith LF lines\n");
  WriteBytes(Path("empty.txt"), "");
  // A binary whose one record points past its text area.
  std::string damaged("\x01\0\0\0\x01\0\0\0", 8);
  damaged += std::string("\x40\0\0\0", 4) + std::string(20, '\0') + std::string("k\0c\0r\0", 6);
  WriteBytes(Path("damaged.bin"), damaged);
  WriteBytes(Path("exists.txt"), "keep me");
  ASSERT_EQ(RunTool({"dict", "compile", SampleDict(), Path("good.bin")}).status, 0);

  struct Row {
    std::vector<std::string> args;
    const char* message;
  };
  const Row rows[] = {
      {{"dict", "show", Path("missing.txt")}, "does not exist"},
      {{"dict", "show", Path("empty.txt")}, "is empty"},
      {{"dict", "show", Path("no-blocks.txt")}, "is no dictionary"},
      {{"dict", "show", Path("damaged.bin")}, "is a damaged binary dictionary"},
      {{"dict", "compile", Path("no-blocks.txt"), Path("x.bin")}, "is no dictionary"},
      {{"dict", "decompile", Path("good.bin"), Path("exists.txt")}, "exists already"},
      // The arguments swapped by mistake: the text is no output to replace.
      {{"dict", "compile", Path("good.bin"), Path("exists.txt")},
       "exists.txt' exists already; give a new file name, or --force to replace it"},
      {{"dict", "compile", SampleDict(), Path("good.bin")}, "exists already"},
      {{"dict", "match", Path("damaged.bin"), "a"}, "is a damaged binary dictionary"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.args[1] + " " + row.args[2]);
    ToolRun run = RunTool(row.args);
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines = SplitLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(row.message), std::string::npos) << lines[0];
  }
  EXPECT_EQ(ReadBytes(Path("exists.txt")), "keep me");
  EXPECT_FALSE(FileExists(Path("x.bin")));

  // --force replaces the output.
  ToolRun forced = RunTool({"dict", "compile", Path("good.bin"), Path("exists.txt"), "--force"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  EXPECT_EQ(LoadedEntries(Path("exists.txt")), LoadedEntries(SampleDict()));
}

}  // namespace
}  // namespace raro_test
