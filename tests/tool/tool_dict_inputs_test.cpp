// What the dict commands take in, as a process: PO files as strict as gettext's msgfmt --check,
// texts that are GBK or not, a translator's keys and remarks as meant, bounded reads, and the
// lines a module prints read without harm.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/PackFixture.h"
#include "tests/TestSupport.h"
#include "tests/tool/DictTexts.h"
#include "tests/tool/FolderSnapshot.h"
#include "tests/tool/HandPack.h"
#include "tests/tool/ToolRunner.h"

namespace raro_test {
namespace {


// Why gettext's msgfmt cannot run beside the tool here, or empty (under Wine it is the Linux
// machine's, started through the Linux shell).
std::string MsgfmtMissing() { return ProgramsMissing({"msgfmt"}, "Debian's gettext package"); }

const char kPoHeader[] =
    "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Language: zh_CN\\n\"\n\n";

class ToolDictInputsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return dir_.Path("in/" + relative); }
  std::string Folder() const { return dir_.Path("in"); }
  TempDir dir_;
};

// A module that prints a line of twenty digits (more than any entry number) while the rebuild
// runs: the line is the module's to print, and the rebuild goes on to its end.
TEST_F(ToolDictInputsTest, ALongDigitLineFromTheModuleIsReadAsAMessage) {
  std::vector<HandResource> resources = HandResources();
  HandPack pack = MakeHandPack(resources);
  WriteBytes(Path("hand.idx"), pack.index);
  WriteBytes(Path("data.dat"), pack.data);
  WriteBytes(ReplacementName(Path("work"), "ui", 1, NameFlags(resources[1])), "translated");
  WriteBytes(Path("work/gate-module"), ModulePath());
  WriteBytes(Path("work/gate-open"), "");
  WriteBytes(Path("work/gate-print"), "0\n123456789012345678901\n99999999999\n");
  ToolRun run = RunTool({"rebuild", "--module", GateModulePath(), Path("hand.idx"),
                         Path("data.dat"), Path("work"), "ui", Path("new.idx"),
                         Path("data.dat")});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(FileExists(Path("new.idx")));
}

// PO files that gettext's msgfmt --check refuses, or reads wrong, are refused with the line, and
// nothing is written; msgfmt's verdict is shown beside the tool's where it runs.
TEST_F(ToolDictInputsTest, PoFilesMsgfmtRefusesAreRefusedWithTheirLine) {
  struct Case {
    const char* name;
    std::string po;
    const char* message;  // after "<file>:"
    bool msgfmt_refuses;  // else msgfmt reads the file but keeps less than it holds
  };
  const Case cases[] = {
      {"empty", "", "1: the file is empty", true},
      {"no header", "msgid \"Cancel\"\nmsgstr \"x\"\n", "2: the file has no header entry", true},
      {"NUL in a msgstr",
       std::string(kPoHeader) + "msgid \"Cancel\"\nmsgstr \"b" + std::string(1, '\0') +
           "tail\"\n",
       "7: a NUL byte", false},
  };
  const std::string missing = MsgfmtMissing();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string po = Path("case.po");
    WriteBytes(po, c.po);
    WriteBytes(Path("old.txt"), TextDict({{"Keep", "k", "r"}}));
    std::vector<std::string> names = FolderNames(Folder());
    for (const char* out : {"new.txt", "old.txt"}) {
      ToolRun run = RunTool({"dict", "import-po", "--force", po, Path(out)});
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
      EXPECT_TRUE(Contains(run.err, "raro-rev: dict import-po: " + po + ":" + c.message))
          << run.err;
      EXPECT_TRUE(Contains(run.err, "; nothing written")) << run.err;
      EXPECT_EQ(FolderNames(Folder()), names);
      EXPECT_EQ(LoadedEntries(Path("old.txt")), (std::vector<Entry>{{"Keep", "k", "r"}}));
    }
    if (!missing.empty()) continue;
    ToolRun msgfmt = RunProgram({"msgfmt", "--check", "-o", Path("case.mo"), po});
    if (c.msgfmt_refuses) {
      EXPECT_NE(msgfmt.status, 0) << msgfmt.err;
    } else {
      EXPECT_TRUE(msgfmt.status != 0 || !Contains(ReadBytes(Path("case.mo")), "tail"));
    }
  }
  if (!missing.empty()) GTEST_SKIP() << missing;
}

// A PO file saved with CR LF line ends reads as the one with LF; a remark that ends in a
// backslash goes out and comes back as it was, and msgfmt --check passes the file. (gettext
// joins a line that ends in a backslash to the next, so such a comment line is written with one
// space behind, which the reading drops.)
TEST_F(ToolDictInputsTest, CrLfPoFilesAndBackslashRemarksComeBackAsMeant) {
  std::string lf = std::string(kPoHeader) +
                   "# first line\n# second line\\ \n#, fuzzy\nmsgid \"Cancel\"\nmsgstr \"x\"\n\n"
                   "# tail \\  \nmsgid \"Start\"\nmsgstr \"y\"\n";
  std::string crlf;
  for (char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  WriteBytes(Path("lf.po"), lf);
  WriteBytes(Path("crlf.po"), crlf);
  for (const char* name : {"lf", "crlf"}) {
    SCOPED_TRACE(name);
    ToolRun run = RunTool({"dict", "import-po", "--fuzzy", Path(std::string(name) + ".po"),
                           Path(std::string(name) + ".txt")});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LoadedEntries(Path(std::string(name) + ".txt")),
              (std::vector<Entry>{{"Cancel", "x", "first line\r\nsecond line\\"},
                                  {"Start", "y", "tail \\ "}}));
  }

  const std::vector<Entry> entries = {{"A", "a", "ends in \\"},
                                      {"B", "b", "two\\\nlines \\\\"},
                                      {"C", "c", "spaces after \\  "}};
  WriteBytes(Path("slash.txt"), TextDict(entries));
  ToolRun exported = RunTool({"dict", "export-po", Path("slash.txt"), Path("slash.po")});
  ASSERT_EQ(exported.status, 0) << exported.err;
  EXPECT_EQ(exported.err, "");
  ToolRun imported = RunTool({"dict", "import-po", Path("slash.po"), Path("back.txt")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(LoadedEntries(Path("back.txt")), entries);
  SKIP_REST_IF_MISSING(MsgfmtMissing());
  ToolRun msgfmt = RunProgram({"msgfmt", "--check", "-o", Path("slash.mo"), Path("slash.po")});
  EXPECT_EQ(msgfmt.status, 0) << msgfmt.err;
}

// dict add without a remark stores an empty one; a key with spaces around it is refused by add,
// import-po and update alike, and nothing is written.
TEST_F(ToolDictInputsTest, AddStoresAnEmptyRemarkAndEveryCommandRefusesSpacesAroundAKey) {
  const std::string dict = Path("d.txt");
  WriteBytes(dict, TextDict({{"Cancel", kCancelGbk, "button"}}));
  ToolRun added = RunTool({"dict", "add", "--in-place", dict, "Start", "go"});
  ASSERT_EQ(added.status, 0) << added.err;
  EXPECT_EQ(LoadedEntries(dict), (std::vector<Entry>{{"Cancel", kCancelGbk, "button"},
                                                     {"Start", "go", ""}}));
  ToolRun second = RunTool({"dict", "add", "--in-place", "--duplicate", dict, "Start", "again"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(LoadedEntries(dict)[2], (Entry{"Start", "again", ""}));

  WriteBytes(Path("spaced.po"), std::string(kPoHeader) + "msgid \" Exit\"\nmsgstr \"x\"\n");
  WriteBytes(Path("spaced-keys.txt"), "Cancel\n Exit\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"add, space before", {"dict", "add", "--out", Path("o.txt"), dict, " Exit", "x"}},
      {"add, space after", {"dict", "add", "--out", Path("o.txt"), dict, "Exit ", "x"}},
      {"import-po", {"dict", "import-po", Path("spaced.po"), Path("o.txt")}},
      {"update", {"dict", "update", dict, Path("spaced-keys.txt"), "--out", Path("o.txt")}},
  };
  std::vector<std::string> names = FolderNames(Folder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(Contains(run.err, "Exit' has spaces around it, which every lookup trims from a "
                                  "key")
                || Contains(run.err, "Exit ' has spaces around it, which every lookup trims"))
        << run.err;
    EXPECT_EQ(FolderNames(Folder()), names);
  }
}

// set and remove name an entry that is there: a key with spaces around it finds it as every
// lookup does, and only that entry changes.
TEST_F(ToolDictInputsTest, SetAndRemoveFindTheirEntryWithSpacesAroundTheKey) {
  const std::string dict = Path("d.txt");
  WriteBytes(dict, TextDict({{"Cancel", kCancelGbk, "button"}, {"Start", "go", ""}}));
  ToolRun set = RunTool({"dict", "set", "--in-place", dict, " Cancel ", "--remark", "menu"});
  ASSERT_EQ(set.status, 0) << set.err;
  EXPECT_EQ(LoadedEntries(dict), (std::vector<Entry>{{"Cancel", kCancelGbk, "menu"},
                                                     {"Start", "go", ""}}));
  ToolRun removed = RunTool({"dict", "remove", "--in-place", dict, "Start "});
  ASSERT_EQ(removed.status, 0) << removed.err;
  EXPECT_EQ(LoadedEntries(dict), (std::vector<Entry>{{"Cancel", kCancelGbk, "menu"}}));
}

// show writes a backslash as "\\", so that a tab and the two characters "\t" differ, and
// show KEY prints every entry that holds the key.
TEST_F(ToolDictInputsTest, ShowTellsBackslashesFromEscapesAndPrintsEveryHolderOfAKey) {
  const std::string dict = Path("d.txt");
  WriteBytes(dict, TextDict({{"Tab", "a\tb", "a\\tb"}, {"Twice", "one", ""},
                             {"Twice", "two", ""}, {"Zed", "z", ""}}));
  ToolRun shown = RunTool({"dict", "show", dict, "Tab", "Twice"});
  ASSERT_EQ(shown.status, 0) << shown.err;
  EXPECT_EQ(shown.out.substr(shown.out.find('\n') + 1),
            "#0  Tab\n    chi:    a\\tb\n    remark: a\\\\tb\n"
            "#1  Twice\n    chi:    one\n    remark: \n"
            "#2  Twice\n    chi:    two\n    remark: \n");
  ToolRun json = RunTool({"dict", "show", "--json", dict, "Twice"});
  ASSERT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(Contains(json.out, "\"chi\":\"one\"")) << json.out;
  EXPECT_TRUE(Contains(json.out, "\"chi\":\"two\"")) << json.out;
}

// Real words, each in GBK and in UTF-8. A GBK text whose bytes are also valid UTF-8 is no
// warning; a UTF-8 text always is one (or, where it is no GBK at all, an error).
TEST_F(ToolDictInputsTest, EachWordIsTakenForTheEncodingItIsIn) {
  struct Word {
    const char* name;
    const char* gbk;
    const char* utf8;
  };
  const Word words[] = {
      {"blood", "\xD1\xAA", "\xE8\xA1\x80"},
      {"value", "\xD6\xB5", "\xE5\x80\xBC"},
      {"woman", "\xC5\xAE", "\xE5\xA5\xB3"},
      {"small", "\xD0\xA1", "\xE5\xB0\x8F"},
      {"water", "\xCB\xAE", "\xE6\xB0\xB4"},
      {"wood", "\xC4\xBE", "\xE6\x9C\xA8"},
      {"magic", "\xC4\xA7", "\xE9\xAD\x94"},
      {"euro", "\xC5\xB7\xD4\xAA", "\xE6\xAC\xA7\xE5\x85\x83"},
      {"system", "\xCF\xB5\xCD\xB3", "\xE7\xB3\xBB\xE7\xBB\x9F"},
      {"cancel", kCancelGbk, kCancelUtf8},
      {"start game", "\xBF\xAA\xCA\xBC\xD3\xCE\xCF\xB7",
       "\xE5\xBC\x80\xE5\xA7\x8B\xE6\xB8\xB8\xE6\x88\x8F"},
      {"settings", "\xC9\xE8\xD6\xC3", "\xE8\xAE\xBE\xE7\xBD\xAE"},
  };
  for (const Word& w : words) {
    SCOPED_TRACE(w.name);
    WriteBytes(Path("gbk.txt"), TextDict({{"Key", w.gbk, "r"}}));
    ToolRun gbk = RunTool({"dict", "check", "--strict", Path("gbk.txt")});
    EXPECT_EQ(gbk.status, 0) << gbk.out;
    ToolRun compiled = RunTool({"dict", "compile", "--force", Path("gbk.txt"), Path("gbk.bin")});
    EXPECT_EQ(compiled.status, 0) << compiled.err;

    WriteBytes(Path("utf8.txt"), TextDict({{"Key", w.utf8, "r"}}));
    ToolRun utf8 = RunTool({"dict", "check", "--strict", Path("utf8.txt")});
    EXPECT_EQ(utf8.status, 1) << utf8.out;
    EXPECT_TRUE(Contains(utf8.out, "UTF-8")) << utf8.out;
  }
}

// The commands that write a dictionary or a PO file refuse a file whose texts are not GBK,
// quoting the first; --allow-errors writes it as it is.
TEST_F(ToolDictInputsTest, AFileSavedAsUtf8IsNotWrittenOnWithoutAllowErrors) {
  const std::string dict = Path("utf8.txt");
  WriteBytes(dict, TextDict({{"Cancel", kCancelUtf8, "button"}, {"Hello", kHelloUtf8, ""}}));
  const std::vector<std::vector<std::string>> commands = {
      {"dict", "compile", dict, Path("o.bin")},
      {"dict", "export-po", dict, Path("o.po")},
      {"dict", "add", "--out", Path("o.txt"), dict, "Start", "go"},
      {"dict", "set", "--out", Path("o.txt"), dict, "Cancel", "--chi", "x"},
      {"dict", "remove", "--out", Path("o.txt"), dict, "Hello"},
  };
  std::vector<std::string> names = FolderNames(Folder());
  for (const std::vector<std::string>& args : commands) {
    SCOPED_TRACE(args[1]);
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    ASSERT_EQ(SplitLines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(Contains(run.err, "holds texts that are not GBK (the first: entry 0 'Cancel'"))
        << run.err;
    EXPECT_TRUE(Contains(run.err, "--allow-errors")) << run.err;
    EXPECT_EQ(FolderNames(Folder()), names);
  }
  ToolRun allowed = RunTool({"dict", "compile", "--allow-errors", dict, Path("o.bin")});
  EXPECT_EQ(allowed.status, 0) << allowed.err;
  EXPECT_EQ(LoadedEntries(Path("o.bin")),
            (std::vector<Entry>{{"Cancel", kCancelUtf8, "button"}, {"Hello", kHelloUtf8, ""}}));
}

// What the tool reads whole is capped at the largest dictionary, and dict match's buffer at
// 16 MiB: each is refused with one line, before anything is read or written.
TEST_F(ToolDictInputsTest, WholeReadsAndTheMatchBufferAreCapped) {
  const std::string dict = Path("d.txt");
  WriteBytes(dict, TextDict({{"Cancel", kCancelGbk, ""}}));
  MakeSparseFile(Path("huge.po"), 200000001);
  MakeSparseFile(Path("huge.txt"), 200000001);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string input;    // standard input's file, or empty
    std::string message;  // the error line holds it
  };
  const Case cases[] = {
      {"import-po", {"dict", "import-po", Path("huge.po"), Path("o.txt")}, "",
       "'" + Path("huge.po") + "' is 200000001 bytes, more than the 200000000 this command reads"},
      {"--chi-file", {"dict", "add", "--out", Path("o.txt"), dict, "K", "--chi-file",
                      Path("huge.txt")}, "",
       "'" + Path("huge.txt") + "' is 200000001 bytes, more than the 200000000"},
      {"update keys", {"dict", "update", dict, Path("huge.txt"), "--out", Path("o.txt")}, "",
       "'" + Path("huge.txt") + "' is 200000001 bytes, more than the 200000000"},
      {"check", {"dict", "check", Path("huge.txt")}, "", "a dictionary holds at most 200000000"},
      {"standard input", {"dict", "add", "--out", Path("o.txt"), dict, "K", "--chi-file", "-"},
       Path("huge.txt"), "standard input holds more than 200000000 bytes"},
      {"match --size", {"dict", "match", dict, "Can", "--size", "4294967296"}, "",
       "--size: Value 4294967296 not in range 1 to 16777216"},
  };
  std::vector<std::string> names = FolderNames(Folder());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolRun run = c.input.empty() ? RunTool(c.args) : RunToolWithInput(c.args, c.input);
    EXPECT_NE(run.status, 0);
    EXPECT_EQ(SplitLines(run.err).size(), 1u) << run.err;
    EXPECT_TRUE(Contains(run.err, c.message)) << run.err;
    EXPECT_EQ(FolderNames(Folder()), names);
  }
}

// A file that says it holds 4096 bytes and reads fewer (a kernel attribute file) is an I/O
// error to every command that loads it, not a damaged dictionary. Under Wine the same file is
// read through the drive Z: that Wine gives the Unix root.
TEST_F(ToolDictInputsTest, ADictionaryThatCannotBeReadIsAnIoError) {
  std::string unreadable;
  for (std::string candidate : {"/sys/kernel/profiling",
                                "/sys/kernel/mm/transparent_hugepage/enabled",
                                "/sys/power/state"}) {
    if (ToolRunsOnWindows()) {
      for (char& c : candidate) c = c == '/' ? '\\' : c;
      candidate = "Z:" + candidate;
    }
    if (FileExists(candidate)) {
      unreadable = candidate;
      break;
    }
  }
  if (unreadable.empty()) GTEST_SKIP() << "needs a Linux attribute file under /sys";
  for (const char* command : {"show", "check", "stats"}) {
    SCOPED_TRACE(command);
    ToolRun run = RunTool({"dict", command, unreadable});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "raro-rev: dict " + std::string(command) + ": cannot read '" + unreadable +
                           "': an I/O error, or it ended before its size (4096 bytes)\n");
  }
}

// A PO file or a key list that is not UTF-8 (one saved as ANSI, GBK or Latin-1) is refused by
// its first line that is not, with the fix, in the same words on every system, before anything
// is written: as the old file or the keys of update-po, the keys of update, import-po's input.
// A UTF-8 text that GBK cannot hold, and a file whose header names another charset, are told as
// they were.
TEST_F(ToolDictInputsTest, FilesThatAreNotUtf8AreRefusedByTheirLineBeforeAnythingIsWritten) {
  const std::string msgstr_line = "7";  // the second message line below kPoHeader's five
  WriteBytes(Path("team.po"), std::string(kPoHeader) + "msgid \"Cancel\"\nmsgstr \"" +
                                  kCancelUtf8 + "\"\n");
  WriteBytes(Path("team-gbk.po"), std::string(kPoHeader) + "msgid \"Cancel\"\nmsgstr \"" +
                                      kCancelGbk + "\"\n");
  WriteBytes(Path("keys.txt"), "Cancel\nStart\n");
  WriteBytes(Path("keys-latin1.txt"), "Cancel\nCaf\xE9\n");
  // Four bytes of the old form for a code beyond U+10FFFF, which UTF-8 no longer has.
  WriteBytes(Path("keys-beyond.txt"), "Cancel\nStart\nA\xF4\x90\x80\x80\n");
  WriteBytes(Path("keys-gbk.pot"), std::string(kPoHeader) + "msgid \"" + kCancelGbk +
                                       "\"\nmsgstr \"\"\n");
  WriteBytes(Path("snow.po"), std::string(kPoHeader) + "msgid \"Snow\"\nmsgstr \"\xE2\x98\x83\"\n");
  WriteBytes(Path("keys-snow.txt"), "Cancel\n\xE2\x98\x83\n");
  WriteBytes(Path("gbk-declared.po"),
             "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=GBK\\n\"\n\n"
             "msgid \"Cancel\"\nmsgstr \"" + std::string(kCancelGbk) + "\"\n");
  // CR LF line ends, UTF-8 up to a GBK text far down; on the way, a UTF-8 character whose bytes
  // stand on both sides of the first 64 KiB (the check goes through a file in parts).
  std::string late = kPoHeader;
  size_t line = 5;
  auto add = [&](const std::string& text) {
    late += text + "\r\n";
    ++line;
  };
  for (int i = 0; late.size() < 65000; ++i) {
    add("msgid \"Key " + std::to_string(i) + "\"");
    add(std::string("msgstr \"") + kCancelUtf8 + "\"");
    add("");
  }
  add("# " + std::string(65535 - late.size() - 2, 'x') + kHelloUtf8);
  add("msgid \"Hello\"");
  add(std::string("msgstr \"") + kHelloUtf8 + "\"");
  for (int i = 0; i < 100; ++i) {
    add("");
    add("msgid \"More " + std::to_string(i) + "\"");
    add(std::string("msgstr \"") + kWorldUtf8 + "\"");
  }
  add("");
  add("msgid \"Last\"");
  add(std::string("msgstr \"") + kCancelGbk + "\"");
  ASSERT_EQ(late.compare(65535, 3, kHelloUtf8, 3), 0);
  WriteBytes(Path("late.po"), late);
  const std::string late_line = std::to_string(line);
  // What a user has, which a refused --force must leave as it was.
  WriteBytes(Path("old.txt"), TextDict({{"Cancel", kCancelGbk, "button"}}));
  WriteBytes(Path("out.txt"), TextDict({{"Kept", "k", "r"}}));
  WriteBytes(Path("out.po"), "a user's file\n");

  auto not_utf8 = [](const std::string& file, const std::string& at) {
    return file + ":" + at +
           ": this line is not UTF-8 (was the file saved as ANSI/GBK?); save the file as UTF-8; "
           "nothing written";
  };
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string error;  // the one line on standard error
  };
  const Case cases[] = {
      {"import-po of a GBK-saved PO file",
       {"dict", "import-po", "--force", Path("team-gbk.po"), Path("out.txt")},
       "dict import-po: " + not_utf8(Path("team-gbk.po"), msgstr_line)},
      {"update-po with a GBK-saved PO file as the old file",
       {"dict", "update-po", "--force", Path("team-gbk.po"), Path("keys.txt"), "--out",
        Path("out.po")},
       "dict update-po: " + not_utf8(Path("team-gbk.po"), msgstr_line)},
      {"update-po with a Latin-1 key list",
       {"dict", "update-po", "--force", Path("team.po"), Path("keys-latin1.txt"), "--out",
        Path("out.po")},
       "dict update-po: " + not_utf8(Path("keys-latin1.txt"), "2")},
      {"update with a Latin-1 key list",
       {"dict", "update", "--force", Path("old.txt"), Path("keys-latin1.txt"), "--out",
        Path("out.txt")},
       "dict update: " + not_utf8(Path("keys-latin1.txt"), "2")},
      {"update with a key list that holds a code beyond U+10FFFF",
       {"dict", "update", "--force", Path("old.txt"), Path("keys-beyond.txt"), "--out",
        Path("out.txt")},
       "dict update: " + not_utf8(Path("keys-beyond.txt"), "3")},
      {"update with a GBK-saved template as the keys",
       {"dict", "update", "--force", Path("old.txt"), Path("keys-gbk.pot"), "--out",
        Path("out.txt")},
       "dict update: " + not_utf8(Path("keys-gbk.pot"), "6")},
      {"import-po of a file that is UTF-8 up to a later line",
       {"dict", "import-po", "--force", Path("late.po"), Path("out.txt")},
       "dict import-po: " + not_utf8(Path("late.po"), late_line)},
      {"import-po of a UTF-8 text that GBK cannot hold",
       {"dict", "import-po", "--force", Path("snow.po"), Path("out.txt")},
       "dict import-po: 1 message of '" + Path("snow.po") + "' cannot become entries: " +
           Path("snow.po") + ":" + msgstr_line +
           ": the msgstr '\xE2\x98\x83' holds a character that GBK cannot write; nothing "
           "written"},
      {"update with a UTF-8 key that GBK cannot hold",
       {"dict", "update", "--force", Path("old.txt"), Path("keys-snow.txt"), "--out",
        Path("out.txt")},
       "dict update: 1 key of '" + Path("keys-snow.txt") + "' cannot be dictionary keys: " +
           Path("keys-snow.txt") +
           ":2: the key '\xE2\x98\x83' holds a character that GBK cannot write; nothing written"},
      {"import-po of a file whose header names GBK",
       {"dict", "import-po", "--force", Path("gbk-declared.po"), Path("out.txt")},
       "dict import-po: the header of '" + Path("gbk-declared.po") +
           "' declares charset GBK; convert it to UTF-8 first (msgconv --to-code=UTF-8); "
           "nothing written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FolderSnapshot before = SnapshotFolder(Folder());
    ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(SplitLines(run.err), (std::vector<std::string>{"raro-rev: " + c.error}));
    EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(Folder())), "");
  }
  // The same files, once UTF-8, go through: the refusals were for what they were saved as.
  ToolRun imported = RunTool({"dict", "import-po", "--force", Path("team.po"), Path("out.txt")});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(LoadedEntries(Path("out.txt")), (std::vector<Entry>{{"Cancel", kCancelGbk, ""}}));
  WriteBytes(Path("keys-latin1.txt"), "Cancel\nCaf\xC3\xA9\n");
  ToolRun updated = RunTool({"dict", "update", "--force", "--drop-obsolete", Path("old.txt"),
                             Path("keys-latin1.txt"), "--out", Path("out.txt")});
  EXPECT_EQ(updated.status, 0) << updated.err;
  EXPECT_EQ(LoadedEntries(Path("out.txt")),
            (std::vector<Entry>{{"Caf\xA8\xA6", "", ""}, {"Cancel", kCancelGbk, "button"}}));
  late.erase(late.rfind(kCancelGbk), 4);
  WriteBytes(Path("late.po"), late);
  ToolRun late_imported = RunTool({"dict", "import-po", "--force", Path("late.po"), Path("out.txt")});
  EXPECT_EQ(late_imported.status, 0) << late_imported.err;
}

}  // namespace
}  // namespace raro_test
