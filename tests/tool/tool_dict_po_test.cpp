// raro-rev dict export-po, import-po and update as a process, and against GNU gettext's own
// programs where they run: msgfmt --check and msgcat read what export-po writes, and what msgcat
// and msginit write imports as expected.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/tool/DictTexts.h"
#include "tests/tool/SmallDisk.h"
#include "tests/tool/ToolRunner.h"

namespace raro_test {
namespace {

// Why gettext's own programs cannot run here, or empty. Under Wine they are the Linux machine's
// programs, which RunProgram starts through the Linux shell, and the tool is raro-rev.exe.
std::string GettextToolsMissing() {
  return ProgramsMissing({"msgfmt", "msgcat", "msginit"}, "Debian's gettext package");
}

#define SKIP_REST_WITHOUT_GETTEXT_TOOLS() SKIP_REST_IF_MISSING(GettextToolsMissing())

class ToolDictPoTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return dir_.Path("po/" + relative); }
  std::string Folder() const { return dir_.Path("po"); }
  std::string SampleDict() const { return ExamplesDir() + "/dict.txt"; }
  TempDir dir_;
};

TEST_F(ToolDictPoTest, ExportedPoPassesMsgfmtCheckAndMsgcatReadsIt) {
  ToolRun exported = RunTool({"dict", "export-po", SampleDict(), Path("ui.po")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.err, "");
  EXPECT_EQ(exported.out,
            "exported 10 entries to " + Path("ui.po") + " (10 translated, 0 untranslated)\n");
  std::string po = ReadBytes(Path("ui.po"));
  EXPECT_NE(po.find("\"Content-Type: text/plain; charset=UTF-8\\n\""), std::string::npos) << po;
  EXPECT_NE(po.find("\"Language: zh_CN\\n\""), std::string::npos) << po;
  EXPECT_NE(po.find(std::string("# greeting\nmsgid \"Hello World\"\nmsgstr \"") + kHelloUtf8 +
                    kWorldUtf8 + "\"\n"),
            std::string::npos)
      << po;

  ToolRun again = RunTool({"dict", "export-po", SampleDict(), Path("ui.po")});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.err.find("exists already"), std::string::npos) << again.err;
  EXPECT_EQ(ReadBytes(Path("ui.po")), po);

  SKIP_REST_WITHOUT_GETTEXT_TOOLS();
  ToolRun check =
      RunProgram({"msgfmt", "--check", "--statistics", "-o", "/dev/null", Path("ui.po")});
  EXPECT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.err, "10 translated messages.\n");
  ToolRun cat = RunProgram({"msgcat", Path("ui.po")});
  EXPECT_EQ(cat.status, 0) << cat.err;
  EXPECT_NE(cat.out.find("msgid \"The door is locked.\""), std::string::npos) << cat.out;
}

TEST_F(ToolDictPoTest, ExportThenImportGivesTheSameEntriesByteForByte) {
  // In key order, with what PO has to escape or wrap: quotes, backslashes, tabs, CR LF inside
  // and at the end, empty texts, comments of several lines, leading spaces and a non-ASCII key.
  const std::vector<Entry> entries = {
      {"A \"quoted\" key", std::string(kHelloGbk) + " " + kWorldGbk, "two\r\nlines"},
      {"Back\\slash\tand tab", "", ""},
      {"Cancel", kCancelGbk, "  leading spaces"},
      {"Line\r\nbreak", std::string(kWorldGbk) + "\r\n", "ends in a line end\n"},
      {"Tab\tkey", "a\tb\\", "#, not a flag"},
      {kHelloGbk, "x", "remark"},
  };
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    std::string dict = Path(binary ? "tricky.bin" : "tricky.txt");
    WriteBytes(dict, binary ? BinaryDict(entries) : TextDict(entries));
    ASSERT_EQ(RunTool({"dict", "check", dict}).status, 0);
    ToolRun exported = RunTool({"dict", "export-po", dict, dict + ".po"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    // A line end that ends the CHI text but not the key is what gettext's check finds, told by
    // the dictionary entry. The file is written all the same: it comes back unchanged.
    EXPECT_NE(exported.err.find("the first: entry 3 '"), std::string::npos) << exported.err;
    EXPECT_NE(exported.err.find("1 problem in the texts, which msgfmt --check will report too"),
              std::string::npos)
        << exported.err;
    std::vector<std::string> args = {"dict", "import-po", dict + ".po", dict + ".back"};
    if (binary) args.push_back("--binary");
    ToolRun imported = RunTool(args);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(LoadedEntries(dict + ".back"), entries);
    EXPECT_EQ(ReadBytes(dict + ".back")[0] == '\x01', binary);
  }
}

// The dictionary's CR LF stays out of the PO file (gettext's tools warn of every "\r") and comes
// back on import; a message with a bare LF or a bare CR in one of its texts is written as it is,
// marked, and comes back as it is. Every text comes back byte for byte.
TEST_F(ToolDictPoTest, MultiLineTextsLeaveCrLfOutOfThePoFileAndComeBackExactly) {
  struct Row {
    Entry entry;
    bool exact;  // written as it is, "\r" and all
  };
  const std::vector<Row> rows = {
      {{"A two\r\nline key", "x\r\ny\r\n", "note\r\nover two lines"}, false},
      {{"B one line", "\r\nstarts with one", ""}, false},
      {{"C bare LF", "a\nb", ""}, true},
      {{"D bare CR", "a\rb", ""}, true},
      {{"E bare LF in the remark", "a\r\nb", "first\nsecond"}, true},
      {{"F bare LF\nin the key", "", ""}, true},
      {{"G mixed", "a\r\nb\nc\rd\n\r", "r\r\n"}, true},
      {{"H no line end", "plain", "plain"}, false},
  };
  std::vector<Entry> entries;
  for (const Row& row : rows) entries.push_back(row.entry);
  for (bool binary : {false, true}) {
    SCOPED_TRACE(binary ? "binary" : "text");
    const std::string dict = Path(binary ? "lines.bin" : "lines.txt");
    WriteBytes(dict, binary ? BinaryDict(entries) : TextDict(entries));
    ToolRun exported = RunTool({"dict", "export-po", dict, dict + ".po"});
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string po = ReadBytes(dict + ".po");
    for (const Row& row : rows) {
      const std::string name = row.entry.eng.substr(0, row.entry.eng.find(' '));
      size_t at = po.find("msgid \"" + name + " ");
      if (at == std::string::npos) at = po.find("msgid \"\"\n\"" + name + " ");
      const size_t from = po.rfind("\n\n", at);
      ASSERT_NE(at, std::string::npos) << po;
      const std::string message = po.substr(from, po.find("\n\n", at) - from);
      const Entry& e = row.entry;
      const bool has_cr = (e.eng + e.chi + e.remark).find('\r') != std::string::npos;
      EXPECT_EQ(message.find("\\r") != std::string::npos, row.exact && has_cr) << message;
      EXPECT_EQ(message.find("#. raro-rev: line ends as they are") != std::string::npos,
                row.exact)
          << message;
    }
    std::vector<std::string> args = {"dict", "import-po", dict + ".po", dict + ".back"};
    if (binary) args.push_back("--binary");
    ToolRun imported = RunTool(args);
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(LoadedEntries(dict + ".back"), entries);
  }
  // A text of a PO file made elsewhere: its LF is the dictionary's CR LF, and a text that holds
  // a CR already is taken as it is.
  WriteBytes(Path("made.po"),
             "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
             "msgid \"one\\ntwo\"\nmsgstr \"x\\ny\"\n\nmsgid \"three\\r\\nfour\"\n"
             "msgstr \"z\\n\"\n");
  ASSERT_EQ(RunTool({"dict", "import-po", Path("made.po"), Path("made.txt")}).status, 0);
  EXPECT_EQ(LoadedEntries(Path("made.txt")),
            (std::vector<Entry>{{"one\r\ntwo", "x\r\ny", ""}, {"three\r\nfour", "z\r\n", ""}}));

  SKIP_REST_WITHOUT_GETTEXT_TOOLS();
  // Only the messages written as they are draw gettext's warning of "\r".
  WriteBytes(Path("plain.txt"), TextDict({rows[0].entry, rows[1].entry, rows[7].entry}));
  ASSERT_EQ(RunTool({"dict", "export-po", Path("plain.txt"), Path("plain.po")}).status, 0);
  ToolRun cat = RunProgram({"msgcat", "-o", "/dev/null", Path("plain.po")});
  EXPECT_EQ(cat.status, 0) << cat.err;
  EXPECT_EQ(cat.err.find("\\r"), std::string::npos) << cat.err;
}

// A file given as an input and as an output (by the same name, another spelling of it, or the
// file the command writes beside its output) is refused with --force too, and stays as it was.
TEST_F(ToolDictPoTest, AnInputGivenAsAnOutputIsRefusedAndStays) {
  WriteBytes(Path("ui.txt"), ReadBytes(SampleDict()));
  ASSERT_EQ(RunTool({"dict", "export-po", Path("ui.txt"), Path("ui.po")}).status, 0);
  WriteBytes(Path("keys.txt"), "Cancel\nQuit\n");
  WriteBytes(Path("new.txt.obsolete.po"),
             "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
             "msgid \"Cancel\"\nmsgstr \"\"\n\nmsgid \"Quit\"\nmsgstr \"\"\n");
  const std::vector<std::string> files = {"ui.txt", "ui.po", "keys.txt", "new.txt.obsolete.po"};
  std::map<std::string, std::string> before;
  for (const std::string& f : files) before[f] = ReadBytes(Path(f));
  struct Case {
    std::vector<std::string> args;
    std::string input;
  };
  for (const Case& c : std::vector<Case>{
           {{"dict", "export-po", Path("ui.txt"), Path("ui.txt")}, Path("ui.txt")},
           {{"dict", "import-po", Path("ui.po"), Path("./ui.po")}, Path("ui.po")},
           {{"dict", "update-po", Path("ui.po"), Path("keys.txt"), "--out", Path("ui.po")},
            Path("ui.po")},
           {{"dict", "update", Path("ui.txt"), Path("keys.txt"), "--out", Path("keys.txt")},
            Path("keys.txt")},
           // KEYS named as the file of obsolete translations the update writes beside NEW.
           {{"dict", "update", Path("ui.txt"), Path("new.txt.obsolete.po"), "--out",
             Path("new.txt")},
            Path("new.txt.obsolete.po")}}) {
    std::vector<std::string> args = c.args;
    args.push_back("--force");
    SCOPED_TRACE(args[1] + " " + args.back());
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, "is the input '" + c.input + "' itself")) << run.err;
    for (const std::string& f : files) EXPECT_EQ(ReadBytes(Path(f)), before[f]) << f;
  }
}

// A PO file that does not fit on the disk is told as a full disk, with nothing left behind.
TEST_F(ToolDictPoTest, AFullDiskIsToldAsAFullDisk) {
  SmallDisk disk(Path("disk"));
  if (!disk.mounted) GTEST_SKIP() << disk.why_not;
  std::vector<Entry> entries;
  for (int i = 0; i < 400; ++i) {
    entries.push_back({"Key number " + std::to_string(1000 + i), std::string(kHelloGbk) + "x", ""});
  }
  const std::string dict = disk.folder + "/big.txt";
  WriteBytes(dict, TextDict(entries));
  std::string keys;
  for (const Entry& e : entries) keys += e.eng + "\n";
  WriteBytes(Path("keys.txt"), keys);
  disk.Fill(4096);
  struct Case {
    std::vector<std::string> args;
    std::string output;
  };
  for (const Case& c : std::vector<Case>{
           {{"dict", "export-po", dict, disk.folder + "/big.po"}, disk.folder + "/big.po"},
           {{"dict", "update-po", dict, Path("keys.txt"), "--out", disk.folder + "/new.po"},
            disk.folder + "/new.po"}}) {
    SCOPED_TRACE(c.args[1]);
    ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines = SplitLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("raro-rev: dict " + c.args[1] + ": cannot write '" + c.output +
                            "': the disk is full"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("nothing written"), std::string::npos) << lines[0];
    EXPECT_EQ(FolderNames(disk.folder), (std::vector<std::string>{"big.txt", "filler"}));
  }
  // A file cut short at any length (gettext's writer on Windows tells no failed write): the
  // same, whichever part of the file the disk ran out in.
  for (uint64_t room : {uint64_t{4096}, uint64_t{8192}, uint64_t{12288}}) {
    SCOPED_TRACE(room);
    disk.Fill(room);
    ToolRun run = RunTool({"dict", "update-po", dict, Path("keys.txt"), "--out",
                           disk.folder + "/cut.po"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("raro-rev: dict update-po: cannot write '" + disk.folder +
                           "/cut.po': the disk is full"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(FolderNames(disk.folder), (std::vector<std::string>{"big.txt", "filler"}));
  }
}

// gettext reads a PO file of more than a part from copies in the folder for temporary files: a
// full one is told as that folder's, with what to do, and the copies are gone.
TEST_F(ToolDictPoTest, AFullFolderForTemporaryFilesIsToldAsSuch) {
  SmallDisk disk(Path("disk"));
  if (!disk.mounted) GTEST_SKIP() << disk.why_not;
  std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  for (int i = 0; i < 25000; ++i) {
    po += "\nmsgid \"Key number " + std::to_string(i) + " of the game\"\nmsgstr \"x\"\n";
  }
  WriteBytes(Path("big.po"), po);
  WriteBytes(Path("keys.txt"), "Key number 1 of the game\n");
  disk.Fill(4096);
  ScopedEnvironment temporary_folder(
      {{"TMPDIR", disk.folder}, {"TMP", disk.folder}, {"TEMP", disk.folder}});
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"dict", "update-po", Path("big.po"), Path("keys.txt"), "--out", Path("new.po")},
           {"dict", "import-po", Path("big.po"), Path("big.txt")}}) {
    SCOPED_TRACE(args[1]);
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines = SplitLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("raro-rev: dict " + args[1] + ": cannot copy '" + Path("big.po") +
                            "' for gettext into the folder for temporary files '" +
                            disk.folder + "': the disk is full"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find("; set TMPDIR to a folder with room; nothing written"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(FolderNames(disk.folder), std::vector<std::string>{"filler"});
    EXPECT_FALSE(FileExists(Path("new.po")) || FileExists(Path("big.txt")));
  }
}

// A key with printf directives is marked c-format, as xgettext marks it, and no other: msgfmt
// --check then refuses a translation that dropped its %d, as dict check --strict does.
TEST_F(ToolDictPoTest, KeysWithPrintfDirectivesAreMarkedCFormatForMsgfmtCheck) {
  // GBK: 金币 (coins) and 得分 (score).
  const std::string coins = "\xBD\xF0\xB1\xD2", score = "\xB5\xC3\xB7\xD6";
  const std::vector<Entry> entries = {
      {"%1$s and %2$s", "%2$s " + score + " %1$s", ""},
      {"100%", score, ""},
      {"50%% off", coins, ""},
      {"Got %d coins", coins, ""},  // the %d dropped
      {"Start", score, ""},
      {score + "%d", "%d" + score, ""},
  };
  const std::vector<bool> marked = {true, false, true, true, false, true};
  WriteBytes(Path("formats.txt"), TextDict(entries));
  ASSERT_EQ(RunTool({"dict", "check", "--strict", Path("formats.txt")}).status, 1);
  ToolRun exported = RunTool({"dict", "export-po", Path("formats.txt"), Path("formats.po")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  // gettext's own check of the file finds it, told by the entry.
  EXPECT_NE(exported.err.find("the first: entry 3 'Got %d coins': number of format "),
            std::string::npos)
      << exported.err;
  EXPECT_NE(exported.err.find(" in 'msgid' and 'msgstr' does not match"),
            std::string::npos)
      << exported.err;
  const std::string po = ReadBytes(Path("formats.po"));
  for (size_t i = 0; i < entries.size(); ++i) {
    std::string utf8_key = entries[i].eng;
    if (i == 5) utf8_key = "\xE5\xBE\x97\xE5\x88\x86%d";
    SCOPED_TRACE(utf8_key);
    const bool flagged = po.find("#, c-format\nmsgid \"" + utf8_key + "\"") != std::string::npos;
    EXPECT_NE(po.find("msgid \"" + utf8_key + "\""), std::string::npos) << po;
    EXPECT_EQ(flagged, marked[i]) << po;
  }
  // The flag changes nothing of what comes back.
  ASSERT_EQ(RunTool({"dict", "import-po", Path("formats.po"), Path("back.txt")}).status, 0);
  EXPECT_EQ(LoadedEntries(Path("back.txt")), entries);
  // update-po keeps the flags of the team's file.
  WriteBytes(Path("keys.txt"), "Got %d coins\n");
  ToolRun updated =
      RunTool({"dict", "update-po", Path("formats.po"), Path("keys.txt"), "--out", Path("v2.po")});
  ASSERT_EQ(updated.status, 0) << updated.err;
  EXPECT_NE(ReadBytes(Path("v2.po")).find("#, c-format\nmsgid \"Got %d coins\""),
            std::string::npos);

  SKIP_REST_WITHOUT_GETTEXT_TOOLS();
  ToolRun check = RunProgram({"msgfmt", "--check", "-o", Path("formats.mo"), Path("formats.po")});
  EXPECT_EQ(check.status, 1) << check.err;
  EXPECT_NE(check.err.find(" in 'msgid' and 'msgstr' does not match"),
            std::string::npos)
      << check.err;
  EXPECT_EQ(SplitLines(check.err).size(), 2u) << check.err;  // that message, and the count
  // With the %d put back both checks pass.
  std::vector<Entry> mended = entries;
  mended[3].chi = coins + " %d";
  WriteBytes(Path("mended.txt"), TextDict(mended));
  EXPECT_EQ(RunTool({"dict", "check", "--strict", Path("mended.txt")}).status, 0);
  ASSERT_EQ(RunTool({"dict", "export-po", Path("mended.txt"), Path("mended.po")}).status, 0);
  ToolRun passes = RunProgram({"msgfmt", "--check", "-o", Path("mended.mo"), Path("mended.po")});
  EXPECT_EQ(passes.status, 0) << passes.err;
}

// What a translator's tools write: a header, translator and extracted comments, references, a
// fuzzy entry, an obsolete one, strings over several lines, escapes.
const char kTranslatedPo[] =
    "# Chinese translation of the game's interface.\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: game 1.2\\n\"\n"
    "\"Language: zh_CN\\n\"\n"
    "\"MIME-Version: 1.0\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Content-Transfer-Encoding: 8bit\\n\"\n"
    "\n"
    "# title menu\n"
    "#. shown on the first screen\n"
    "#: ui/title.c:12\n"
    "msgid \"Cancel\"\n"
    "msgstr \"\xE5\x8F\x96\xE6\xB6\x88\"\n"
    "\n"
    "#, fuzzy\n"
    "msgid \"Hello\"\n"
    "msgstr \"\xE4\xBD\xA0\xE5\xA5\xBD\"\n"
    "\n"
    "# a long one\n"
    "# over two lines\n"
    "msgid \"\"\n"
    "\"The door is locked.\\r\\n\"\n"
    "\"You need a key.\"\n"
    "msgstr \"\"\n"
    "\"\xE4\xBD\xA0\\r\\n\"\n"
    "\"\xE4\xB8\x96\xE7\x95\x8C\"\n"
    "\n"
    "msgid \"Say \\\"hi\\\"\\tnow\\\\\"\n"
    "msgstr \"\\\"\xE4\xBD\xA0\xE5\xA5\xBD\\\"\\t\\\\\"\n"
    "\n"
    "msgid \"Untranslated\"\n"
    "msgstr \"\"\n"
    "\n"
    "#~ msgid \"Old Key\"\n"
    "#~ msgstr \"\xE4\xB8\x96\"\n";

TEST_F(ToolDictPoTest, PoWrittenByHandOrByGettextImportsAsExpected) {
  const std::vector<Entry> expected = {
      {"Cancel", kCancelGbk, "title menu"},
      {"Hello", "", ""},
      {"Say \"hi\"\tnow\\", std::string("\"") + kHelloGbk + "\"\t\\", ""},
      {"The door is locked.\r\nYou need a key.", std::string("\xC4\xE3\r\n") + kWorldGbk,
       "a long one\r\nover two lines"},  // a PO text's LF is the dictionary's CR LF
      {"Untranslated", "", ""},
  };
  WriteBytes(Path("hand.po"), kTranslatedPo);
  ToolRun imported = RunTool({"dict", "import-po", Path("hand.po"), Path("hand.txt")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.out, "imported 5 entries into " + Path("hand.txt") +
                              " (3 translated, 1 fuzzy left untranslated, 1 untranslated; 1 "
                              "obsolete skipped)\n");
  EXPECT_EQ(LoadedEntries(Path("hand.txt")), expected);

  ToolRun fuzzy =
      RunTool({"dict", "import-po", "--fuzzy", "--binary", Path("hand.po"), Path("hand.bin")});
  ASSERT_EQ(fuzzy.status, 0) << fuzzy.err;
  EXPECT_EQ(LoadedEntries(Path("hand.bin"))[1], (Entry{"Hello", kHelloGbk, ""}));

  // The same messages as gettext's own writer puts them.
  SKIP_REST_WITHOUT_GETTEXT_TOOLS();
  ToolRun cat = RunProgram({"msgcat", "-o", Path("team.po"), Path("hand.po")});
  ASSERT_EQ(cat.status, 0) << cat.err;
  ToolRun team = RunTool({"dict", "import-po", Path("team.po"), Path("team.txt")});
  ASSERT_EQ(team.status, 0) << team.err;
  EXPECT_EQ(LoadedEntries(Path("team.txt")), expected);

  // A new translation as msginit starts it: a full header with plural forms, nothing translated.
  WriteBytes(Path("game.pot"),
             "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=CHARSET\\n\"\n\n"
             "msgid \"New Game\"\nmsgstr \"\"\n\nmsgid \"Options\"\nmsgstr \"\"\n");
  ToolRun init = RunProgram({"msginit", "--no-translator", "--locale=zh_CN.UTF-8", "-i",
                             Path("game.pot"), "-o", Path("zh_CN.po")});
  ASSERT_EQ(init.status, 0) << init.err;
  ToolRun started = RunTool({"dict", "import-po", Path("zh_CN.po"), Path("zh_CN.txt")});
  ASSERT_EQ(started.status, 0) << started.err;
  EXPECT_EQ(LoadedEntries(Path("zh_CN.txt")),
            (std::vector<Entry>{{"New Game", "", ""}, {"Options", "", ""}}));
}

struct RefusedPo {
  const char* name;
  std::string po;
  std::string message;  // in the one error line
};

TEST_F(ToolDictPoTest, RefusedPoFilesNameTheLineAndWriteNothing) {
  const std::string header =
      "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  const std::string in = Path("in.po");
  const RefusedPo rows[] = {
      {"plural forms",
       header + "msgid \"a\"\nmsgstr \"b\"\n\nmsgid \"one\"\nmsgid_plural \"many\"\n"
                "msgstr[0] \"x\"\n",
       in + ":9: plural forms (msgid_plural)"},
      {"a character outside GBK", header + "msgid \"snow\"\nmsgstr \"\xE2\x98\x83\"\n",
       in + ":5: the msgstr '\xE2\x98\x83' holds a character that GBK cannot write"},
      {"a key outside GBK", header + "msgid \"\xE2\x98\x83\"\nmsgstr \"x\"\n",
       in + ":5: the msgid '\xE2\x98\x83' holds a character that GBK cannot write"},
      {"duplicate msgids", header + "msgid \"a\"\nmsgstr \"x\"\n\nmsgid \"a\"\nmsgstr \"y\"\n",
       "gettext rejects '" + in + "': " + in + ":7: duplicate message definition"},
      {"a syntax error", header + "msgid \"a\"\nmsgstr \"x\n",
       "gettext rejects '" + in + "': " + in + ":6: end-of-line within string"},
      {"a context", header + "msgctxt \"menu\"\nmsgid \"a\"\nmsgstr \"x\"\n",
       in + ":6: a msgctxt, which a dictionary key cannot hold"},
      {"spaces around a key", header + "msgid \"a \"\nmsgstr \"x\"\n",
       in + ":5: the msgid 'a ' has spaces around it"},
      {"a keyword of the format", header + "msgid \"a\"\nmsgstr \"durmo_res_CHI_End\\r\\n\"\n",
       in + ":5: the msgstr 'durmo_res_CHI_End\\r\\n' holds the keyword durmo_res_CHI_End"},
      // 开始\0游戏: gettext's reader would end the text at the escaped NUL.
      {"an escaped NUL",
       header + "msgid \"Start\"\nmsgstr \"\xE5\xBC\x80\xE5\xA7\x8B\\0\xE6\xB8\xB8\xE6\x88\x8F\"\n",
       in + ":5: an escaped NUL (\\0), which no PO text can hold"},
      {"an escaped NUL in hex, on a line of its own",
       header + "msgid \"a\"\nmsgstr \"\"\n\"x\\\\0 is no NUL\"\n\"y\\x00\"\n",
       in + ":7: an escaped NUL (\\0)"},
      {"another charset",
       "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n"
       "msgid \"a\"\nmsgstr \"x\"\n",
       "declares charset ISO-8859-1"},
  };
  for (const RefusedPo& row : rows) {
    SCOPED_TRACE(row.name);
    WriteBytes(in, row.po);
    std::vector<std::string> names = FolderNames(Folder());
    ToolRun run = RunTool({"dict", "import-po", in, Path("out.txt")});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines = SplitLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(row.message), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("nothing written"), std::string::npos) << lines[0];
    EXPECT_EQ(FolderNames(Folder()), names);
  }
}

TEST_F(ToolDictPoTest, UpdateKeepsAddsAndDropsKeys) {
  // The keys of a new version: one a line, UTF-8 with a byte-order mark, CR LF and LF, a key
  // twice and an empty line.
  WriteBytes(Path("keys.txt"), std::string("\xEF\xBB\xBF") +
                                   "Cancel\r\nHello World\nBrand New\n\n" + kHelloUtf8 +
                                   "\nCancel\n");
  ToolRun update =
      RunTool({"dict", "update", SampleDict(), Path("keys.txt"), "--out", Path("new.txt")});
  ASSERT_EQ(update.status, 0) << update.err;
  std::vector<std::string> lines = SplitLines(update.out);
  ASSERT_EQ(lines.size(), 12u) << update.out;
  EXPECT_EQ(lines[0], "added:   'Brand New'");
  EXPECT_EQ(lines[1], std::string("added:   '") + kHelloUtf8 + "'");
  EXPECT_EQ(lines[2], "obsolete: 'Continue'");
  EXPECT_EQ(lines[10], "updated " + SampleDict() + " to the 4 keys of " + Path("keys.txt") +
                           ": kept 2, added 2, obsolete 8, dropped 0 (1 repeated key counted "
                           "once); saved to " +
                           Path("new.txt"));
  EXPECT_EQ(LoadedEntries(Path("new.txt")),
            (std::vector<Entry>{{"Brand New", "", ""},
                                {"Cancel", kCancelGbk, "button"},
                                {"Hello World", std::string(kHelloGbk) + kWorldGbk, "greeting"},
                                {kHelloGbk, "", ""}}));

  ToolRun kept = RunTool({"dict", "update", "--keep-obsolete", SampleDict(), Path("keys.txt"),
                          "--out", Path("all.txt")});
  ASSERT_EQ(kept.status, 0) << kept.err;
  std::vector<Entry> all = LoadedEntries(Path("all.txt"));
  ASSERT_EQ(all.size(), 12u);
  EXPECT_EQ(all[3], (Entry{"Exit Game", "\xCD\xCB\xB3\xF6\xD3\xCE\xCF\xB7", "title menu"}));

  // A template from the source: its msgids are the keys; plural forms are refused by line.
  WriteBytes(Path("game.pot"),
             "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=CHARSET\\n\"\n\n"
             "#: title.c:3\nmsgid \"Options\"\nmsgstr \"\"\n");
  ASSERT_EQ(
      RunTool({"dict", "update", SampleDict(), Path("game.pot"), "--out", Path("pot.txt")}).status,
      0);
  EXPECT_EQ(LoadedEntries(Path("pot.txt")),
            (std::vector<Entry>{{"Options", "\xD1\xA1\xCF\xEE", "title menu"}}));

  WriteBytes(Path("plural.pot"),
             "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
             "msgid \"a\"\nmsgstr \"\"\n\nmsgid \"one\"\nmsgid_plural \"many\"\n"
             "msgstr[0] \"\"\n");
  WriteBytes(Path("spaces.txt"), "Cancel\nOptions \n");
  std::vector<std::string> names = FolderNames(Folder());
  for (const auto& [keys, message] : std::vector<std::pair<std::string, std::string>>{
           {Path("plural.pot"), Path("plural.pot") + ":9: plural forms"},
           {Path("spaces.txt"), Path("spaces.txt") + ":2: the key 'Options ' has spaces"},
           {Path("missing.txt"), "does not exist"}}) {
    SCOPED_TRACE(keys);
    ToolRun run = RunTool({"dict", "update", SampleDict(), keys, "--out", Path("refused.txt")});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> err = SplitLines(run.err);
    ASSERT_EQ(err.size(), 1u) << run.err;
    EXPECT_NE(err[0].find(message), std::string::npos) << err[0];
    EXPECT_EQ(FolderNames(Folder()), names);
  }
}

}  // namespace
}  // namespace raro_test
