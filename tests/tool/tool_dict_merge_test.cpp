// raro-rev dict merge (git's merge driver) and dict textconv (git's diff text) as a process: three
// versions of a PO file or a dictionary merged as the table of cases says, and, where git runs,
// real branches of a temporary repository merged and diffed through them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/tool/DictTexts.h"
#include "tests/tool/ToolRunner.h"

namespace raro_test {
namespace {

// Why git and gettext's msgfmt cannot run here, or empty. Under Wine they are the Linux
// programs, and git starts raro-rev.exe through wine (ToolShellCommand).
std::string GitToolsMissing() {
  return ProgramsMissing({"git", "msgfmt"}, "Debian's git and gettext packages");
}

// Both git tests call this before they build a GitRepo, since its constructor already runs git.
// The other tests in the file run the tool without git, so they do not use it.
#define SKIP_REST_WITHOUT_GIT_TOOLS() SKIP_REST_IF_MISSING(GitToolsMissing())

// One message of a PO file the tests write: a translator comment, the msgid, the msgstr.
struct Msg {
  // Po() pastes these texts between quotes unescaped, so each must already be in PO's escaped form
  // and fit on one line. Rows such as {"title", "Cancel", "取消"} leave fuzzy at false.
  std::string comment, msgid, msgstr;
  bool fuzzy = false;
};

// A UTF-8 PO file of `messages` whose header has the revision date `date`.
std::string Po(const std::string& date, const std::vector<Msg>& messages) {
  // The header is the message with the empty msgid, one field to a string line. The header test
  // replaces the whole Last-Translator line, so the blank after its colon has to stay.
  std::string po =
      "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: ui\\n\"\n\"PO-Revision-Date: " + date +
      "\\n\"\n\"Last-Translator: \\n\"\n\"Language-Team: \\n\"\n\"Language: zh_CN\\n\"\n"
      "\"MIME-Version: 1.0\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\"Content-Transfer-Encoding: 8bit\\n\"\n";
  for (const Msg& m : messages) {
    // The blank line separates messages. Within one, the order is comment, flag, msgid, msgstr,
    // the same order the expected blocks are put together in; an empty comment writes no "#" line
    // at all.
    po += "\n";
    if (!m.comment.empty()) po += "# " + m.comment + "\n";
    if (m.fuzzy) po += "#, fuzzy\n";
    po += "msgid \"" + m.msgid + "\"\nmsgstr \"" + m.msgstr + "\"\n";
  }
  return po;
}

// The message block "msgid ..." through its msgstr, as gettext writes a one-line message.
std::string Written(const std::string& msgid, const std::string& msgstr) {
  // A test that puts "# title\n" in front of this also checks that no "#, fuzzy" line stands
  // between the comment and the msgid. Without such a prefix, whatever precedes the msgid goes
  // unchecked.
  return "msgid \"" + msgid + "\"\nmsgstr \"" + msgstr + "\"\n";
}

// A conflict as the merge writes it, msgcat's form: fuzzy, each side behind its marker line.
std::string WrittenConflict(const std::string& msgid, const std::string& ours_side,
                            const std::string& ours, const std::string& theirs_side,
                            const std::string& theirs) {
  // The msgstr opens empty and goes on over string lines. For "继续A" against "继续B" these are ours'
  // marker, "继续A\n", theirs' marker and "继续B": ours' text needs the line end so that the next
  // marker starts a line, theirs' comes last and gets none.
  std::string block = "#, fuzzy\nmsgid \"" + msgid + "\"\nmsgstr \"\"\n\"#-#-#-#-#  " + ours_side +
                      "  #-#-#-#-#\\n\"\n";
  if (!ours.empty()) block += "\"" + ours + "\\n\"\n";
  // A side that removed the message has no text. For ours a lone "\n" line then stands between the
  // two markers; for theirs the block just ends after its marker.
  block += ours.empty() ? "\"\\n\"\n" : "";
  block += "\"#-#-#-#-#  " + theirs_side + "  #-#-#-#-#\\n\"\n";
  if (!theirs.empty()) block += "\"" + theirs + "\"\n";
  return block;
}

// Where each msgid stands in the file, in file order.
std::vector<std::string> Msgids(const std::string& po) {
  std::vector<std::string> ids;
  for (const std::string& line : SplitLines(po)) {
    // The prefix is 7 characters and the closing quote one more, hence size - 8: 'msgid "Exit"'
    // has 12 characters and gives the 4 of Exit. The header is left out, and so is a msgid wrapped
    // over several lines, because its first line is 'msgid ""' too.
    if (line.compare(0, 7, "msgid \"") == 0 && line != "msgid \"\"") {
      ids.push_back(line.substr(7, line.size() - 8));
    }
  }
  return ids;
}

// gtest builds a new fixture for each test, so tests share no folder. The rows of a table within
// one test do share it: Merge() writes all three versions again each time, so a row never starts
// from the result of the row before.
class ToolDictMergeTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return dir_.Path("m/" + relative); }
  // Writes the three versions and merges them; OURS holds the result.
  ToolRun Merge(const std::string& base, const std::string& ours, const std::string& theirs,
                const std::string& name = "ui") {
    // BASE and THEIRS have no file extension, whatever kind they hold. The test that refuses a
    // dictionary as theirs therefore shows that its kind is not read from its name.
    WriteBytes(Path("base"), base);
    WriteBytes(Path(name), ours);
    WriteBytes(Path("theirs"), theirs);
    // The order is base, ours, theirs, as git's %O %A %B in GitRepo. No fourth argument is given
    // here, so the messages name OURS by its full path, where under git they name the file in the
    // repository.
    return RunTool({"dict", "merge", Path("base"), Path(name), Path("theirs")});
  }
  TempDir dir_;
};

// The tables pick these by index: 0 is Cancel, 1 Continue, 2 Exit. Changing the order or a text
// changes what the rows below mean. Cancel and Continue have a comment and Exit has none, so both
// forms go through the merge.
const std::vector<Msg> kBase = {{"title", "Cancel", "取消"},
                                {"title", "Continue", "继续"},
                                {"", "Exit", "退出"}};

struct PoCase {
  const char* name;
  std::vector<Msg> ours, theirs;
  // 0 is a merge without conflict, 1 one that left a conflict marked in the file. git reads a
  // merge driver's exit status in the same way.
  int status;
  // Pieces are only searched for, so they cannot show a message that is there twice or should be
  // gone. The order below does that: in the row where ours removed Continue there are no pieces,
  // and {"Cancel", "Exit"} is the whole check.
  std::vector<std::string> pieces;  // blocks the merged file holds
  std::vector<std::string> order;   // its msgids in order
};

TEST_F(ToolDictMergeTest, PoMergesMessageByMessageAndMarksConflictsAsMsgcat) {
  const std::vector<PoCase> cases = {
      {"different messages changed: both changes",
       {{"title", "Cancel", "取消了"}, kBase[1], kBase[2]},
       {kBase[0], kBase[1], {"", "Exit", "离开"}},
       0,
       {"# title\n" + Written("Cancel", "取消了"), Written("Exit", "离开")},
       {"Cancel", "Continue", "Exit"}},
      {"one message changed alike: once",
       {kBase[0], {"title", "Continue", "继续吧"}, kBase[2]},
       {kBase[0], {"title", "Continue", "继续吧"}, kBase[2]},
       0,
       {Written("Continue", "继续吧")},
       {"Cancel", "Continue", "Exit"}},
      {"one message changed differently: a conflict with both translations",
       {kBase[0], {"title", "Continue", "继续A"}, kBase[2]},
       {kBase[0], {"title", "Continue", "继续B"}, kBase[2]},
       1,
       {"# title\n" + WrittenConflict("Continue", "ours", "继续A", "theirs", "继续B")},
       {"Cancel", "Continue", "Exit"}},
      {"a translation on one side, a comment on the other: both",
       {kBase[0], {"title", "Continue", "继续A"}, kBase[2]},
       {kBase[0], {"menu", "Continue", "继续"}, kBase[2]},
       0,
       {"# menu\n" + Written("Continue", "继续A")},
       {"Cancel", "Continue", "Exit"}},
      {"the comment changed differently: a conflict in the comments",
       {kBase[0], {"menu A", "Continue", "继续"}, kBase[2]},
       {kBase[0], {"menu B", "Continue", "继续"}, kBase[2]},
       1,
       {"# #-#-#-#-#  ours  #-#-#-#-#\n# menu A\n# #-#-#-#-#  theirs  #-#-#-#-#\n# menu B\n"
        "#, fuzzy\n" + Written("Continue", "继续")},
       {"Cancel", "Continue", "Exit"}},
      {"an untranslated message marked fuzzy (gettext writes no mark on it): merged as any",
       {kBase[0], {"title", "Continue", "", true}, kBase[2]},
       {kBase[0], {"title", "Continue", "", true}, {"", "Exit", "离开"}},
       0,
       {"# title\n" + Written("Continue", ""), Written("Exit", "离开")},
       {"Cancel", "Continue", "Exit"}},
      {"the comment of an untranslated message changed differently: the conflict in the comments",
       {kBase[0], {"menu A", "Continue", ""}, kBase[2]},
       {kBase[0], {"menu B", "Continue", ""}, kBase[2]},
       1,
       {"# #-#-#-#-#  ours  #-#-#-#-#\n# menu A\n# #-#-#-#-#  theirs  #-#-#-#-#\n# menu B\n" +
        Written("Continue", "")},
       {"Cancel", "Continue", "Exit"}},
      {"messages both added: ours' order, theirs' behind their neighbour",
       {kBase[0], {"", "Credits", "制作"}, kBase[1], kBase[2]},
       {kBase[0], kBase[1], {"", "Load", "读取"}, {"", "Save", "保存"}, kBase[2]},
       0,
       {Written("Credits", "制作"), Written("Load", "读取"), Written("Save", "保存")},
       {"Cancel", "Credits", "Continue", "Load", "Save", "Exit"}},
      {"removed on one side, untouched on the other: removed",
       {kBase[0], kBase[2]},
       kBase,
       0,
       {},
       {"Cancel", "Exit"}},
      {"changed by ours, removed by theirs: a conflict that keeps the change",
       {kBase[0], {"title", "Continue", "继续A"}, kBase[2]},
       {kBase[0], kBase[2]},
       1,
       {"# title\n" + WrittenConflict("Continue", "ours", "继续A", "theirs: removed", "")},
       {"Cancel", "Continue", "Exit"}},
      {"removed by ours, changed by theirs",
       {kBase[0], kBase[2]},
       {kBase[0], {"title", "Continue", "继续B"}, kBase[2]},
       1,
       {"# title\n" + WrittenConflict("Continue", "ours: removed", "", "theirs", "继续B")},
       {"Cancel", "Continue", "Exit"}},
      {"the same text, fuzzy on one side: no conflict, fuzzy",
       {kBase[0], {"title", "Continue", "继续A", true}, kBase[2]},
       {kBase[0], {"title", "Continue", "继续A"}, kBase[2]},
       0,
       {"# title\n#, fuzzy\n" + Written("Continue", "继续A")},
       {"Cancel", "Continue", "Exit"}},
  };
  for (const PoCase& c : cases) {
    SCOPED_TRACE(c.name);
    // All three versions have the same revision date, so the header is the same everywhere and the
    // status comes from the messages alone.
    ToolRun run = Merge(Po("2024-01-01 10:00+0000", kBase), Po("2024-01-01 10:00+0000", c.ours),
                        Po("2024-01-01 10:00+0000", c.theirs), "ui.po");
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    const std::string merged = ReadBytes(Path("ui.po"));
    for (const std::string& piece : c.pieces) EXPECT_TRUE(Contains(merged, piece)) << merged;
    EXPECT_EQ(Msgids(merged), c.order) << merged;
    // Every row with status 1 has exactly one conflict, and it is in Continue. A row with a
    // conflict in another message, or with two, needs these expectations made part of the table
    // first.
    if (c.status == 1) {
      EXPECT_TRUE(Contains(run.out, "conflict: 'Continue'\n")) << run.out;
      EXPECT_TRUE(Contains(run.err, "raro-rev: dict merge: 1 conflict is marked in " +
                                        Path("ui.po")))
          << run.err;
    } else {
      EXPECT_EQ(run.err, "");
      EXPECT_FALSE(Contains(merged, "#-#-#-#-#")) << merged;
    }
    // Only msgfmt is asked for, not git, and without it just this step is left out, so the rows
    // still run in full. The status must be 0 for rows with a conflict too: a marked file stays
    // one that gettext can read. "-o -" sends the compiled catalog to the captured output instead
    // of a file.
    if (ProgramsMissing({"msgfmt"}, "Debian's gettext package").empty()) {
      ToolRun check = RunProgram({"msgfmt", "--check", "-o", "-", Path("ui.po")});
      EXPECT_EQ(check.status, 0) << check.err << merged;
    }
  }
}

TEST_F(ToolDictMergeTest, PoHeaderMergesFieldByFieldTheLaterDateWins) {
  std::string base = Po("2024-01-01 10:00+0000", kBase);
  std::string ours = Po("2024-03-01 10:00+0000", kBase);
  std::string theirs = Po("2024-02-01 10:00+0000", kBase);
  // Theirs names a translator, which ours left as it was.
  const std::string empty_translator = "\"Last-Translator: \\n\"";
  // The text must be found: replace() throws std::out_of_range when find() gives npos. Only theirs
  // is edited, so the merge has to take this field from theirs and the date from ours.
  theirs.replace(theirs.find(empty_translator), empty_translator.size(),
                 "\"Last-Translator: Li <li@example.com>\\n\"");
  ToolRun run = Merge(base, ours, theirs, "ui.po");
  EXPECT_EQ(run.status, 0) << run.err;
  // The line break right after "(ours)" matters: it shows that PO-Revision-Date is the only field
  // listed, and that Last-Translator, changed by theirs alone, does not count as changed by both.
  EXPECT_TRUE(Contains(run.out, "header fields both sides changed: PO-Revision-Date (ours)\n"))
      << run.out;
  const std::string merged = ReadBytes(Path("ui.po"));
  EXPECT_TRUE(Contains(merged, "\"PO-Revision-Date: 2024-03-01 10:00+0000\\n\"\n"
                               "\"Last-Translator: Li <li@example.com>\\n\"\n"))
      << merged;
  // The other way round the later date is theirs.
  run = Merge(base, theirs, ours, "ui.po");
  EXPECT_EQ(run.status, 0) << run.err;
  // The March date now comes in as THEIRS and must win again. This rules out a merge that simply
  // prefers ours, which the first half would have passed.
  EXPECT_TRUE(Contains(ReadBytes(Path("ui.po")), "PO-Revision-Date: 2024-03-01 10:00+0000"));
}

TEST_F(ToolDictMergeTest, EmptyBaseMergesTwoFilesAddedApart) {
  // git gives an empty BASE when both branches added the file.
  ToolRun run = Merge("", Po("2024-01-01 10:00+0000", {kBase[0], kBase[1]}),
                      Po("2024-01-01 10:00+0000", {kBase[0], {"", "Continue", "继续B"}}),
                      "ui.po");
  // Cancel was added alike on both sides and comes out once, unmarked. Continue was added as 继续
  // and as 继续B, and with no base to tell which side changed it, that is a conflict.
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_TRUE(Contains(ReadBytes(Path("ui.po")),
                       WrittenConflict("Continue", "ours", "继续", "theirs", "继续B")));
  EXPECT_TRUE(Contains(ReadBytes(Path("ui.po")), Written("Cancel", "取消")));
}

TEST_F(ToolDictMergeTest, RefusalsLeaveOursAsItWas) {
  const std::string ours = Po("2024-01-01 10:00+0000", kBase);
  struct Refused {
    const char* name;
    std::string theirs;
    std::string says;
  };
  // In the first row the last msgid has no msgstr, so gettext cannot parse the file. The other
  // rows can be read or are empty, and are refused for what they are, not for a syntax error.
  const std::vector<Refused> cases = {
      {"theirs is no PO file gettext reads", "msgid \"A\"\nmsgstr \"a\"\nmsgid \"A\"\n",
       "gettext rejects"},
      {"theirs is a dictionary", TextDict({{"Cancel", kCancelGbk, ""}}),
       "some are PO files and some dictionaries"},
      {"theirs has a msgctxt",
       Po("2024-01-01 10:00+0000", kBase) + "\nmsgctxt \"menu\"\nmsgid \"Go\"\nmsgstr \"走\"\n",
       "a msgctxt"},
      // An empty BASE is what git gives for a file both sides added; an empty side is no
      // version, and would read as every message removed.
      {"theirs is empty", "", "is empty, no version of"},
  };
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.name);
    // Ours is given as the base too, so nothing but theirs can be the cause of the refusal.
    ToolRun run = Merge(ours, ours, c.theirs, "ui.po");
    // A refusal exits with 1, as a conflict does. What tells them apart is the message and the
    // file: after a refusal OURS is byte for byte what it was, without markers.
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(Contains(run.err, c.says)) << run.err;
    EXPECT_TRUE(Contains(run.err, "is unchanged (our version)") ||
                Contains(run.err, "nothing merged"))
        << run.err;
    EXPECT_EQ(ReadBytes(Path("ui.po")), ours);
  }
  const std::string dict = TextDict({{"Cancel", kCancelGbk, ""}});
  ToolRun run = Merge(dict, dict, "", "ui.txt");
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(Contains(run.err, "is empty, no version of")) << run.err;
  EXPECT_EQ(ReadBytes(Path("ui.txt")), dict);
}

// Unlike PoCase, each row has its own base, which the row with a key held twice needs, and the
// merged entries are compared as a whole, so an extra, lost or misplaced entry fails the row.
struct DictCase {
  const char* name;
  std::vector<Entry> base, ours, theirs;
  int status;
  std::vector<Entry> merged;
};

TEST_F(ToolDictMergeTest, DictionaryMergesEntryByEntryAndMarksConflictsInTheText) {
  // The tests write GBK bytes and compare GBK bytes, so the expected texts are the exact bytes of
  // the merged dictionary, with no conversion between.
  const std::string a = "\xB0\xA1", b = "\xB0\xA2";  // 啊, 阿 in GBK
  // The marker lines end in CR LF, a dictionary's line end, where a PO file's end in an escaped
  // LF. With both sides present the text is marker, ours, CR LF, marker, theirs, and nothing after
  // it.
  const std::string marker_ours = "#-#-#-#-#  ours  #-#-#-#-#\r\n";
  const std::string marker_theirs = "#-#-#-#-#  theirs  #-#-#-#-#\r\n";
  const std::vector<Entry> base = {{"Cancel", kCancelGbk, "button"},
                                   {"Hello", kHelloGbk, ""},
                                   {"World", kWorldGbk, ""}};
  // Two rows turn on position. Dog and Egg were both added right behind Cancel, so key order puts
  // Dog first, while Apple stays before Cancel. With Hello held twice, theirs changed the first
  // and ours the second; paired first with first and second with second, each has one change and
  // there is no conflict.
  const std::vector<DictCase> cases = {
      {"different entries changed: both changes",
       base,
       {{"Cancel", a, "button"}, base[1], base[2]},
       {base[0], base[1], {"World", kWorldGbk, "planet"}},
       0,
       {{"Cancel", a, "button"}, base[1], {"World", kWorldGbk, "planet"}}},
      {"one text changed differently: both texts, marked",
       base,
       {base[0], {"Hello", a, ""}, base[2]},
       {base[0], {"Hello", b, ""}, base[2]},
       1,
       {base[0], {"Hello", marker_ours + a + "\r\n" + marker_theirs + b, ""}, base[2]}},
      {"entries both added behind one neighbour go in key order",
       base,
       {base[0], {"Dog", a, ""}, base[1], base[2]},
       {{"Apple", a, ""}, base[0], {"Egg", b, ""}, base[1], base[2]},
       0,
       {{"Apple", a, ""}, base[0], {"Dog", a, ""}, {"Egg", b, ""}, base[1], base[2]}},
      {"removed on one side, untouched on the other: removed",
       base,
       {base[0], base[2]},
       base,
       0,
       {base[0], base[2]}},
      {"removed by theirs, changed by ours: kept, marked",
       base,
       {base[0], {"Hello", a, ""}, base[2]},
       {base[0], base[2]},
       1,
       {base[0], {"Hello", marker_ours + a + "\r\n#-#-#-#-#  theirs: removed  #-#-#-#-#\r\n", ""},
        base[2]}},
      {"a key held twice: the second entry meets the second",
       {base[0], {"Hello", kHelloGbk, "1"}, {"Hello", kHelloGbk, "2"}},
       {base[0], {"Hello", kHelloGbk, "1"}, {"Hello", a, "2"}},
       {base[0], {"Hello", b, "1"}, {"Hello", kHelloGbk, "2"}},
       0,
       {base[0], {"Hello", b, "1"}, {"Hello", a, "2"}}},
  };
  for (const DictCase& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = Merge(TextDict(c.base), TextDict(c.ours), TextDict(c.theirs), "ui.txt");
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(LoadedEntries(Path("ui.txt")), c.merged);
    // The merge writes over OURS and leaves no backup beside it; in a git work tree that would
    // show up as an untracked file.
    EXPECT_FALSE(FileExists(Path("ui.txt.bak")));
    // A conflict left in would reach the game: dict check --strict refuses the file until it
    // is resolved.
    ToolRun check = RunTool({"dict", "check", "--strict", Path("ui.txt")});
    if (c.status == 1) {
      EXPECT_TRUE(Contains(run.err, "1 conflict is marked in " + Path("ui.txt"))) << run.err;
      EXPECT_EQ(check.status, 1);
      EXPECT_TRUE(Contains(check.out, "holds a conflict of a merge")) << check.out;
    } else {
      // For a clean merge only the conflict message must be absent from the check. Its exit status
      // is not looked at, so anything else the strict check may find in a row's entries does not
      // fail this test.
      EXPECT_EQ(run.err, "");
      EXPECT_FALSE(Contains(check.out, "holds a conflict of a merge")) << check.out;
    }
  }
  // A binary dictionary stays binary.
  ToolRun run = Merge(BinaryDict(base), BinaryDict({{"Cancel", a, "button"}, base[1], base[2]}),
                      BinaryDict({base[0], base[1], {"World", b, ""}}), "ui.bin");
  EXPECT_EQ(run.status, 0) << run.err;
  // The length 4 has to be given, because a std::string made from the literal alone would end at
  // the first NUL and hold one byte.
  EXPECT_EQ(ReadBytes(Path("ui.bin")).compare(0, 4, std::string("\x01\0\0\0", 4)), 0);
  EXPECT_EQ(LoadedEntries(Path("ui.bin")),
            (std::vector<Entry>{{"Cancel", a, "button"}, base[1], {"World", b, ""}}));
}

TEST_F(ToolDictMergeTest, TextconvPrintsEntriesInKeyOrderAsUtf8) {
  // Out of key order, a key held twice: key order, the two in the file's order.
  WriteBytes(Path("ui.txt"), TextDict({{"World", kWorldGbk, ""},
                                       {"Hello", kHelloGbk, "first"},
                                       {"Cancel", kCancelGbk, "line\r\nend"},
                                       {"Hello", kWorldGbk, "second"}}));
  ToolRun run = RunTool({"dict", "textconv", Path("ui.txt")});
  EXPECT_EQ(run.status, 0) << run.err;
  // Each entry is three lines and a blank one. The CR LF inside Cancel's remark is printed as the
  // characters \r\n, so a text never breaks its line and a diff shows one line per field. An empty
  // remark still prints "remark: " with its trailing blank.
  EXPECT_EQ(run.out, std::string("key:    Cancel\nchi:    ") + kCancelUtf8 +
                         "\nremark: line\\r\\nend\n\n"
                         "key:    Hello\nchi:    " + kHelloUtf8 + "\nremark: first\n\n"
                         "key:    Hello\nchi:    " + kWorldUtf8 + "\nremark: second\n\n"
                         "key:    World\nchi:    " + kWorldUtf8 + "\nremark: \n\n");
  // The binary form of the same entries prints the same.
  WriteBytes(Path("ui.bin"), BinaryDict({{"Cancel", kCancelGbk, "line\r\nend"},
                                         {"Hello", kHelloGbk, "first"},
                                         {"Hello", kWorldGbk, "second"},
                                         {"World", kWorldGbk, ""}}));
  ToolRun binary = RunTool({"dict", "textconv", Path("ui.bin")});
  EXPECT_EQ(binary.status, 0) << binary.err;
  EXPECT_EQ(binary.out, run.out);
}

// A temporary git repository whose .gitattributes and config send PO files and dictionaries
// through raro-rev, as docs/tool-guide.md sets one up.
class GitRepo {
 public:
  // The folder must exist before the first command, since Git() starts git with -C on it. "-b
  // main" fixes the branch name, which the tests use, whatever the user's git configuration says.
  explicit GitRepo(std::string root) : root_(std::move(root)) {
    std::filesystem::create_directories(root_);
    Git({"init", "-q", "-b", "main", "."});
    const std::string tool =
        ToolShellCommand(std::filesystem::u8path(root_).parent_path().u8string());
    Git({"config", "merge.raro-rev.name", "raro-rev dict merge"});
    // git fills in the base, ours, theirs and the path of the file, then takes the merged result
    // from the %A file. The path is there for the messages, as %A is a temporary file whose name
    // would tell the user nothing.
    Git({"config", "merge.raro-rev.driver", tool + " dict merge %O %A %B %P"});
    Git({"config", "diff.raro-rev.textconv", tool + " dict textconv"});
    // The file is only written here. The first Commit() adds it with everything else, so the
    // branches that start from that commit have it too and the work tree counts as unchanged
    // afterwards.
    WriteBytes(root_ + "/.gitattributes",
               "*.po merge=raro-rev\n*.txt merge=raro-rev diff=raro-rev\n");
  }
  ToolRun Git(std::vector<std::string> args) {
    // These options must stand before the subcommand. The name and address let commit and merge
    // make commits on a machine where git has no user set up.
    args.insert(args.begin(), {"git", "-C", root_, "-c", "user.name=T", "-c",
                               "user.email=t@example.com", "-c", "core.pager=cat"});
    return RunProgram(args);
  }
  void Commit(const std::string& message) {
    // ASSERT_EQ needs a function that returns void, and a failure leaves only Commit(), not the
    // test that called it. git also fails a commit without changes, so a file must have been
    // changed before each call.
    ASSERT_EQ(Git({"add", "-A"}).status, 0);
    ToolRun run = Git({"commit", "-q", "-m", message});
    ASSERT_EQ(run.status, 0) << run.err;
  }
  std::string File(const std::string& name) const { return root_ + "/" + name; }

 private:
  std::string root_;
};

TEST_F(ToolDictMergeTest, GitMergesBranchesThatEditOnePo) {
  SKIP_REST_WITHOUT_GIT_TOOLS();
  GitRepo repo(dir_.Path("repo"));
  const std::string date = "2024-01-01 10:00+0000";
  WriteBytes(repo.File("zh_CN.po"), Po(date, kBase));
  repo.Commit("base");
  // Two translators, each on a branch: different messages, then one message both change.
  ASSERT_EQ(repo.Git({"checkout", "-q", "-b", "li"}).status, 0);
  WriteBytes(repo.File("zh_CN.po"),
             Po(date, {{"title", "Cancel", "取消了"}, kBase[1], {"", "Exit", "退出A"}}));
  repo.Commit("li");
  // This branch starts from main, not from li. Both branches then change the file after their
  // common commit, so git cannot fast-forward and has to call the merge driver.
  ASSERT_EQ(repo.Git({"checkout", "-q", "-b", "wang", "main"}).status, 0);
  WriteBytes(repo.File("zh_CN.po"),
             Po(date, {kBase[0], {"title", "Continue", "继续了"}, kBase[2]}));
  repo.Commit("wang");
  ToolRun clean = repo.Git({"merge", "-q", "--no-edit", "li"});
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  std::string merged = ReadBytes(repo.File("zh_CN.po"));
  EXPECT_TRUE(Contains(merged, Written("Cancel", "取消了"))) << merged;
  EXPECT_TRUE(Contains(merged, Written("Continue", "继续了"))) << merged;
  EXPECT_TRUE(Contains(merged, Written("Exit", "退出A"))) << merged;
  EXPECT_FALSE(Contains(merged, "#-#-#-#-#")) << merged;
  // Empty output means that the merge was committed and the driver left no other file in the work
  // tree.
  EXPECT_EQ(repo.Git({"status", "--porcelain"}).out, "");

  // Now Cancel, which li changed, is changed differently on another branch.
  ASSERT_EQ(repo.Git({"checkout", "-q", "-b", "zhao", "main"}).status, 0);
  WriteBytes(repo.File("zh_CN.po"), Po(date, {{"title", "Cancel", "撤销"}, kBase[1], kBase[2]}));
  repo.Commit("zhao");
  ASSERT_EQ(repo.Git({"checkout", "-q", "wang"}).status, 0);
  ToolRun conflict = repo.Git({"merge", "--no-edit", "zhao"});
  EXPECT_NE(conflict.status, 0) << conflict.out;
  EXPECT_TRUE(Contains(conflict.out, "CONFLICT (content): Merge conflict in zh_CN.po"))
      << conflict.out;
  EXPECT_TRUE(Contains(conflict.err, "1 conflict is marked in zh_CN.po")) << conflict.err;
  // The filter U lists unmerged paths. git took the driver's exit status as a conflict and will
  // not commit the file until someone has resolved and added it.
  EXPECT_EQ(repo.Git({"diff", "--name-only", "--diff-filter=U"}).out, "zh_CN.po\n");
  merged = ReadBytes(repo.File("zh_CN.po"));
  EXPECT_TRUE(Contains(merged, "# title\n" + WrittenConflict("Cancel", "ours", "取消了", "theirs",
                                                              "撤销")))
      << merged;
  // git's own markers would come from its line-by-line merge and make the file unreadable for
  // gettext; msgfmt reads the driver's form, as the next check shows.
  EXPECT_FALSE(Contains(merged, "<<<<<<<")) << merged;
  ToolRun check = RunProgram({"msgfmt", "--check", "-o", "-", repo.File("zh_CN.po")});
  EXPECT_EQ(check.status, 0) << check.err << merged;
}

TEST_F(ToolDictMergeTest, GitDiffOfADictionaryShowsTheChangedEntryAsUtf8) {
  SKIP_REST_WITHOUT_GIT_TOOLS();
  GitRepo repo(dir_.Path("repo"));
  WriteBytes(repo.File("dict.txt"), TextDict({{"Cancel", kCancelGbk, "button"},
                                              {"Hello", kHelloGbk, "greeting"}}));
  repo.Commit("base");
  WriteBytes(repo.File("dict.txt"), TextDict({{"Cancel", kCancelGbk, "button"},
                                              {"Hello", kWorldGbk, "greeting"}}));
  // The change is not committed yet, so this compares the work tree with the index, and git runs
  // both versions through textconv.
  ToolRun diff = repo.Git({"diff", "--no-color", "dict.txt"});
  EXPECT_EQ(diff.status, 0) << diff.err;
  // raro-rev.exe ends its text lines as Windows programs do (CR LF), and git shows the lines of
  // its text conversion as they came.
  if (ToolRunsOnWindows()) {
    diff.out.erase(std::remove(diff.out.begin(), diff.out.end(), '\r'), diff.out.end());
  }
  // The leading blank, minus and plus are git's. Key and remark are unchanged context, and only
  // the chi line differs, so the reader sees which entry changed.
  EXPECT_TRUE(Contains(diff.out, std::string(" key:    Hello\n-chi:    ") + kHelloUtf8 +
                                     "\n+chi:    " + kWorldUtf8 + "\n remark: greeting\n"))
      << diff.out;
  EXPECT_FALSE(Contains(diff.out, "Binary")) << diff.out;
  EXPECT_FALSE(Contains(diff.out, kHelloGbk)) << diff.out;

  // A branch each, different entries: git merges the dictionary through raro-rev.
  repo.Commit("hello");
  // "hello" was just committed on main, so HEAD~1 is the commit "base". The new branch lacks the
  // change to Hello, and the merge has to bring it together with the change to Cancel.
  ASSERT_EQ(repo.Git({"checkout", "-q", "-b", "other", "HEAD~1"}).status, 0);
  WriteBytes(repo.File("dict.txt"), TextDict({{"Cancel", kHelloGbk, "button"},
                                              {"Hello", kHelloGbk, "greeting"}}));
  repo.Commit("cancel");
  ToolRun merge = repo.Git({"merge", "-q", "--no-edit", "main"});
  EXPECT_EQ(merge.status, 0) << merge.out << merge.err;
  EXPECT_EQ(LoadedEntries(repo.File("dict.txt")),
            (std::vector<Entry>{{"Cancel", kHelloGbk, "button"}, {"Hello", kWorldGbk, "greeting"}}));
}

}  // namespace
}  // namespace raro_test
