// raro-rev dict update-po and update as a process, with the team's PO file as the master copy of
// a round: the merged file is held against gettext's msgmerge --previous on the same inputs, and
// checked by two PO toolchains (gettext's msgfmt --check and msgcat, translate-toolkit's pocount
// and pofilter) where they run, under Wine too, on the files raro-rev.exe wrote.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/tool/DictTexts.h"
#include "tests/tool/ToolRunner.h"

namespace raro_test {
namespace {

// Why the PO toolchains cannot run here, or empty. Under Wine they are the Linux machine's
// programs, which RunProgram starts through the Linux shell, and the tool is raro-rev.exe.
std::string PoToolsMissing() {
  return ProgramsMissing({"msgmerge", "msgfmt", "msgcat", "pocount", "pofilter"},
                         "Debian's gettext and translate-toolkit packages");
}

#define SKIP_REST_WITHOUT_PO_TOOLS() SKIP_REST_IF_MISSING(PoToolsMissing())

// pocount's counts of a file: translated, fuzzy, untranslated messages.
struct Counts {
  int translated = -1, fuzzy = -1, untranslated = -1;
  bool operator==(const Counts& o) const {
    return translated == o.translated && fuzzy == o.fuzzy && untranslated == o.untranslated;
  }
};
void PrintTo(const Counts& c, std::ostream* os) {
  *os << c.translated << " translated, " << c.fuzzy << " fuzzy, " << c.untranslated
      << " untranslated";
}

// Runs pocount --csv on `path`; its row is "file, translated, words, words, fuzzy, words,
// untranslated, ...". Any error of pocount fails the test.
Counts PoCount(const std::string& path) {
  ToolRun run = RunProgram({"pocount", "--csv", path});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err.find("ERROR"), std::string::npos) << run.err;
  Counts counts;
  std::vector<std::string> lines = SplitLines(run.out);
  if (lines.size() < 2) {
    ADD_FAILURE() << "pocount printed: " << run.out;
    return counts;
  }
  std::vector<int> fields;
  std::stringstream row(lines[1].substr(lines[1].find(',') + 1));
  for (std::string field; std::getline(row, field, ',');) fields.push_back(std::stoi(field));
  if (fields.size() < 6) {
    ADD_FAILURE() << "pocount printed: " << run.out;
    return counts;
  }
  counts.translated = fields[0];
  counts.fuzzy = fields[3];
  counts.untranslated = fields[5];
  return counts;
}

// The checks every PO file the tool writes must pass: msgfmt --check, msgcat reading it, and
// translate-toolkit's pofilter finding nothing wrong with its escapes, line ends and formats.
void ExpectBothToolchainsAccept(const std::string& path, const std::string& scratch) {
  SCOPED_TRACE(path);
  ToolRun check = RunProgram({"msgfmt", "--check", "-o", "/dev/null", path});
  EXPECT_EQ(check.status, 0) << check.err;
  ToolRun cat = RunProgram({"msgcat", "-o", "/dev/null", path});
  EXPECT_EQ(cat.status, 0) << cat.err;
  ToolRun filter = RunProgram({"pofilter", "--progress=none", "-t", "escapes", "-t", "newlines",
                               "-t", "printf", "-t", "xmltags", path, "-o", scratch});
  EXPECT_EQ(filter.status, 0) << filter.err;
  EXPECT_EQ(filter.err.find("ERROR"), std::string::npos) << filter.err;
  EXPECT_FALSE(FileExists(scratch)) << "pofilter found problems:\n" << ReadBytes(scratch);
}

// The team's file: three translated messages with a comment and a flag, one fuzzy one, one
// untranslated one, and one obsolete message from an earlier round.
const char kTeamPo[] =
    "# The team's own notes.\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: game 1.2\\n\"\n"
    "\"POT-Creation-Date: 2023-01-01 10:00+0000\\n\"\n"
    "\"PO-Revision-Date: 2023-02-02 11:00+0800\\n\"\n"
    "\"Last-Translator: Li <li@example.org>\\n\"\n"
    "\"Language-Team: zh_CN team\\n\"\n"
    "\"Language: zh_CN\\n\"\n"
    "\"MIME-Version: 1.0\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Content-Transfer-Encoding: 8bit\\n\"\n"
    "\"X-Team-Round: 7\\n\"\n"
    "\n"
    "# button\n"
    "msgid \"Cancel\"\n"
    "msgstr \"\xE5\x8F\x96\xE6\xB6\x88\"\n"
    "\n"
    "# greeting\n"
    "#, c-format\n"
    "msgid \"Say \\\"hi\\\" to %s\"\n"
    "msgstr \"\xE5\x90\x91 %s \xE9\x97\xAE\xE5\xA5\xBD\"\n"
    "\n"
    "msgid \"The door is locked.\"\n"
    "msgstr \"\xE9\x97\xA8\xE9\x94\x81\xE7\x9D\x80\xE3\x80\x82\"\n"
    "\n"
    "#, fuzzy\n"
    "msgid \"Options\"\n"
    "msgstr \"\xE9\x80\x89\xE9\xA1\xB9\"\n"
    "\n"
    "msgid \"Untranslated\"\n"
    "msgstr \"\"\n"
    "\n"
    "#~ msgid \"Sound Volume\"\n"
    "#~ msgstr \"\xE9\x9F\xB3\xE9\x87\x8F\"\n";

// The new version: "Say "hi"" became "Say "hello"", the locked door and "Untranslated" are
// gone, "Sound Volume" is back, and a key unlike any old one is new.
const char kNewPot[] =
    "#, fuzzy\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: PACKAGE VERSION\\n\"\n"
    "\"POT-Creation-Date: 2024-05-06 12:00+0200\\n\"\n"
    "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\n"
    "#: menu.c:10\n"
    "msgid \"Cancel\"\n"
    "msgstr \"\"\n"
    "\n"
    "#. The player's name follows.\n"
    "#: talk.c:22\n"
    "#, c-format\n"
    "msgid \"Say \\\"hello\\\" to %s\"\n"
    "msgstr \"\"\n"
    "\n"
    "msgid \"Options\"\n"
    "msgstr \"\"\n"
    "\n"
    "msgid \"Sound Volume\"\n"
    "msgstr \"\"\n"
    "\n"
    "msgid \"Zyx\"\n"
    "msgstr \"\"\n";

class ToolUpdatePoTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return dir_.Path("round/" + relative); }
  std::string Folder() const { return dir_.Path("round"); }
  TempDir dir_;
};

TEST_F(ToolUpdatePoTest, MergeKeepsTranslationsSuggestsRenamedKeysAndKeepsGoneOnesAsMsgmergeDoes) {
  WriteBytes(Path("team.po"), kTeamPo);
  WriteBytes(Path("v2.pot"), kNewPot);
  ToolRun merged =
      RunTool({"dict", "update-po", Path("team.po"), Path("v2.pot"), "--out", Path("v2.po")});
  ASSERT_EQ(merged.status, 0) << merged.err;
  EXPECT_EQ(merged.err, "");
  EXPECT_EQ(SplitLines(merged.out),
            (std::vector<std::string>{
                "fuzzy:    'Say \"hello\" to %s' (from 'Say \"hi\" to %s')",
                "added:    'Zyx'",
                "obsolete: 'The door is locked.'",
                "dropped:  'Untranslated'",
                "updated " + Path("team.po") + " to the 5 keys of " + Path("v2.pot") +
                    ": kept 2, revived 1, fuzzy 1, added 1, obsolete 1, dropped 1; saved to " +
                    Path("v2.po")}));
  const std::string po = ReadBytes(Path("v2.po"));
  for (const std::string& part : {
           std::string("# The team's own notes.\nmsgid \"\"\n"),
           std::string("\"POT-Creation-Date: 2024-05-06 12:00+0200\\n\"\n"
                       "\"PO-Revision-Date: 2023-02-02 11:00+0800\\n\"\n"
                       "\"Last-Translator: Li <li@example.org>\\n\"\n"),
           std::string("\"X-Team-Round: 7\\n\"\n"),
           std::string("# greeting\n#. The player's name follows.\n#: talk.c:22\n"
                       "#, fuzzy, c-format\n#| msgid \"Say \\\"hi\\\" to %s\"\n"
                       "msgid \"Say \\\"hello\\\" to %s\"\n"
                       "msgstr \"\xE5\x90\x91 %s \xE9\x97\xAE\xE5\xA5\xBD\"\n"),
           std::string("# button\n#: menu.c:10\nmsgid \"Cancel\"\n"),
           std::string("#, fuzzy\nmsgid \"Options\"\n"),
           std::string("msgid \"Sound Volume\"\nmsgstr \"\xE9\x9F\xB3\xE9\x87\x8F\"\n"),
           std::string("#~ msgid \"The door is locked.\"\n"),
       }) {
    EXPECT_NE(po.find(part), std::string::npos) << part << "\nin:\n" << po;
  }
  EXPECT_EQ(po.find("Untranslated"), std::string::npos) << po;

  // import-po without --fuzzy: the new version's dictionary, the guesses left untranslated.
  ToolRun imported = RunTool({"dict", "import-po", Path("v2.po"), Path("v2.txt")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(LoadedEntries(Path("v2.txt")),
            (std::vector<Entry>{{"Cancel", kCancelGbk, "button"},
                                {"Options", "", ""},
                                {"Say \"hello\" to %s", "", "greeting"},
                                {"Sound Volume", "\xD2\xF4\xC1\xBF", ""},
                                {"Zyx", "", ""}}));

  // A second merge keeps the fuzzy marks and "#|" a translator has not reviewed yet.
  ToolRun again =
      RunTool({"dict", "update-po", Path("v2.po"), Path("v2.pot"), "--out", Path("v2-again.po")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadBytes(Path("v2-again.po")), po);

  SKIP_REST_WITHOUT_PO_TOOLS();
  ToolRun reference = RunProgram({"msgmerge", "--quiet", "--previous", "-o", Path("msgmerge.po"),
                                  Path("team.po"), Path("v2.pot")});
  ASSERT_EQ(reference.status, 0) << reference.err;
  EXPECT_EQ(po, ReadBytes(Path("msgmerge.po")));
  ExpectBothToolchainsAccept(Path("v2.po"), Path("filtered.po"));
  EXPECT_EQ(PoCount(Path("v2.po")), (Counts{2, 2, 1}));
}

TEST_F(ToolUpdatePoTest, OptionsAndKeyListsAndDictionariesAsTheOldFile) {
  WriteBytes(Path("team.po"), kTeamPo);
  WriteBytes(Path("keys.txt"), "Cancel\nSay \"hello\" to %s\nBrand new\n");
  struct Case {
    std::vector<std::string> options;
    std::string summary;
    bool fuzzy_suggestion, obsolete_kept;
  };
  for (const Case& c : std::vector<Case>{
           {{}, "kept 1, revived 0, fuzzy 1, added 1, obsolete 3, dropped 1", true, true},
           {{"--no-fuzzy-matching"}, "kept 1, revived 0, fuzzy 0, added 2, obsolete 4, dropped 1", false,
            true},
           {{"--drop-obsolete"},
            "kept 1, revived 0, fuzzy 1, added 1, obsolete 0, dropped 4 (3 translations among them, "
            "--drop-obsolete)",
            true, false},
       }) {
    SCOPED_TRACE(c.summary);
    const std::string out = Path("out" + std::to_string(c.options.size()) +
                                 (c.options.empty() ? "" : c.options[0]) + ".po");
    std::vector<std::string> args = {"dict", "update-po", Path("team.po"), Path("keys.txt"),
                                     "--out", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    ToolRun run = RunTool(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(": " + c.summary + "; saved to"), std::string::npos) << run.out;
    const std::string po = ReadBytes(out);
    EXPECT_EQ(po.find("#| msgid \"Say \\\"hi\\\" to %s\"") != std::string::npos,
              c.fuzzy_suggestion)
        << po;
    EXPECT_EQ(po.find("#~ msgid \"The door is locked.\"") != std::string::npos, c.obsolete_kept)
        << po;
    // A key list says nothing of the source: the old flags and the header's dates stay.
    EXPECT_NE(po.find("\"POT-Creation-Date: 2023-01-01 10:00+0000\\n\""), std::string::npos);
    if (c.fuzzy_suggestion) {
      EXPECT_NE(po.find("#, fuzzy, c-format\n#| msgid"), std::string::npos) << po;
    }
  }

  // The sample dictionary as the old file: read as export-po writes it.
  ToolRun from_dict = RunTool({"dict", "update-po", ExamplesDir() + "/dict.txt", Path("keys.txt"),
                               "--out", Path("from-dict.po")});
  ASSERT_EQ(from_dict.status, 0) << from_dict.err;
  const std::string po = ReadBytes(Path("from-dict.po"));
  EXPECT_NE(po.find("\"Language: zh_CN\\n\""), std::string::npos) << po;
  EXPECT_NE(po.find("# button\nmsgid \"Cancel\"\n"), std::string::npos) << po;
  EXPECT_NE(po.find("#~ msgid \"Hello World\"\n"), std::string::npos) << po;

  // Refused with nothing written: an output that exists, keys that cannot be keys, plural forms.
  WriteBytes(Path("plural.po"),
             "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n"
             "msgid \"one\"\nmsgid_plural \"many\"\nmsgstr[0] \"\"\n");
  WriteBytes(Path("spaces.txt"), "Cancel\nOptions \n");
  std::vector<std::string> names = FolderNames(Folder());
  struct Refused {
    std::string old_file, keys, out, message;
  };
  for (const Refused& c : std::vector<Refused>{
           {Path("team.po"), Path("keys.txt"), Path("from-dict.po"), "exists already"},
           {Path("team.po"), Path("spaces.txt"), Path("refused.po"),
            Path("spaces.txt") + ":2: the key 'Options ' has spaces"},
           {Path("plural.po"), Path("keys.txt"), Path("refused.po"),
            Path("plural.po") + ":6: plural forms"}}) {
    SCOPED_TRACE(c.message);
    ToolRun run = RunTool({"dict", "update-po", c.old_file, c.keys, "--out", c.out});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> err = SplitLines(run.err);
    ASSERT_EQ(err.size(), 1u) << run.err;
    EXPECT_NE(err[0].find(c.message), std::string::npos) << err[0];
    EXPECT_EQ(FolderNames(Folder()), names);
  }

  SKIP_REST_WITHOUT_PO_TOOLS();
  for (const char* file : {"out0.po", "out1--drop-obsolete.po", "from-dict.po"}) {
    ExpectBothToolchainsAccept(Path(file), Path("filtered.po"));
  }
  EXPECT_EQ(PoCount(Path("out0.po")), (Counts{1, 1, 1}));
}

TEST_F(ToolUpdatePoTest, DictUpdateKeepsTheTranslationsOfRemovedKeysInAPoFileBesideTheOutput) {
  const std::string sample = ExamplesDir() + "/dict.txt";
  WriteBytes(Path("keys.txt"), "Cancel\nHello World\nQuit Game\nZyx\n");
  ToolRun update = RunTool({"dict", "update", sample, Path("keys.txt"), "--out", Path("v2.txt")});
  ASSERT_EQ(update.status, 0) << update.err;
  const std::vector<std::string> lines = SplitLines(update.out);
  ASSERT_EQ(lines.size(), 14u) << update.out;
  EXPECT_EQ(lines[2], "obsolete: 'Continue'");
  EXPECT_EQ(lines[10], "close to a removed key: 'Quit Game' (like 'Exit Game')");
  EXPECT_EQ(lines[11], "updated " + sample + " to the 4 keys of " + Path("keys.txt") +
                           ": kept 2, added 2, obsolete 8, dropped 0; saved to " + Path("v2.txt"));
  EXPECT_EQ(lines[12], "the translations of the 8 removed keys are kept as obsolete messages in " +
                           Path("v2.txt.obsolete.po"));
  EXPECT_EQ(lines[13], "1 new key is close to a removed key and came in untranslated; for a "
                       "translation to review, merge a PO file instead: raro-rev dict update-po " +
                           sample + " " + Path("keys.txt") + " --out NEW.po");
  EXPECT_EQ(LoadedEntries(Path("v2.txt")).size(), 4u);

  // The obsolete messages come back when their keys do: update-po revives them.
  WriteBytes(Path("keys-v3.txt"), "Continue\nOptions\n");
  ToolRun revived = RunTool({"dict", "update-po", Path("v2.txt.obsolete.po"), Path("keys-v3.txt"),
                             "--out", Path("v3.po")});
  ASSERT_EQ(revived.status, 0) << revived.err;
  ASSERT_EQ(RunTool({"dict", "import-po", Path("v3.po"), Path("v3.txt")}).status, 0);
  const std::vector<Entry> v3 = LoadedEntries(Path("v3.txt"));
  ASSERT_EQ(v3.size(), 2u);
  EXPECT_EQ(v3[0].eng, "Continue");
  EXPECT_NE(v3[0].chi, "");
  EXPECT_EQ(v3[1], (Entry{"Options", "\xD1\xA1\xCF\xEE", "title menu"}));

  // A second run refuses before writing anything: both outputs exist.
  std::vector<std::string> names = FolderNames(Folder());
  ToolRun again = RunTool({"dict", "update", sample, Path("keys.txt"), "--out", Path("v2.txt")});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(FolderNames(Folder()), names);
  // An obsolete file that stands in the way, without the dictionary: refused too.
  WriteBytes(Path("v4.txt.obsolete.po"), "mine");
  ToolRun blocked = RunTool({"dict", "update", sample, Path("keys.txt"), "--out", Path("v4.txt")});
  EXPECT_EQ(blocked.status, 1);
  EXPECT_NE(blocked.err.find(Path("v4.txt.obsolete.po")), std::string::npos) << blocked.err;
  EXPECT_FALSE(FileExists(Path("v4.txt")));
  EXPECT_EQ(ReadBytes(Path("v4.txt.obsolete.po")), "mine");

  ToolRun dropped = RunTool({"dict", "update", "--drop-obsolete", sample, Path("keys.txt"),
                             "--out", Path("v5.txt")});
  ASSERT_EQ(dropped.status, 0) << dropped.err;
  EXPECT_NE(dropped.out.find(", obsolete 0, dropped 8; saved to"), std::string::npos)
      << dropped.out;
  EXPECT_FALSE(FileExists(Path("v5.txt.obsolete.po")));

  // A gone key with a remark and no translation: no obsolete message can keep the remark.
  ASSERT_EQ(RunTool({"dict", "new", Path("noted.txt")}).status, 0);
  ASSERT_EQ(RunTool({"dict", "add", "--in-place", Path("noted.txt"), "Gone", "", "--remark",
                     "a note"})
                .status,
            0);
  names = FolderNames(Folder());
  ToolRun noted =
      RunTool({"dict", "update", Path("noted.txt"), Path("keys.txt"), "--out", Path("n.txt")});
  EXPECT_EQ(noted.status, 1);
  EXPECT_NE(noted.err.find("entry 0 'Gone', whose key is gone, cannot be kept in " +
                           Path("n.txt.obsolete.po") + ": it has a remark and no translation"),
            std::string::npos)
      << noted.err;
  EXPECT_EQ(FolderNames(Folder()), names);

  SKIP_REST_WITHOUT_PO_TOOLS();
  ExpectBothToolchainsAccept(Path("v2.txt.obsolete.po"), Path("filtered.po"));
  ExpectBothToolchainsAccept(Path("v3.po"), Path("filtered.po"));
}

TEST_F(ToolUpdatePoTest, UpdateReplacesOldKeepingTildeAndQuietPrintsTheSummaryOnly) {
  WriteBytes(Path("team.po"), kTeamPo);
  WriteBytes(Path("v2.pot"), kNewPot);
  ToolRun written =
      RunTool({"dict", "update-po", Path("team.po"), Path("v2.pot"), "--out", Path("v2.po")});
  ASSERT_EQ(written.status, 0) << written.err;
  // --quiet prints the summary alone, and --update writes the same merge over OLD, keeping OLD
  // as it was under OLD~.
  const std::string summary = ": kept 2, revived 1, fuzzy 1, added 1, obsolete 1, dropped 1; ";
  ToolRun updated =
      RunTool({"dict", "update-po", "--update", "--quiet", Path("team.po"), Path("v2.pot")});
  ASSERT_EQ(updated.status, 0) << updated.err;
  EXPECT_EQ(updated.err, "");
  EXPECT_EQ(SplitLines(updated.out),
            (std::vector<std::string>{"updated " + Path("team.po") + " to the 5 keys of " +
                                      Path("v2.pot") + summary + "saved to " + Path("team.po") +
                                      " (the file as it was: " + Path("team.po") + "~)"}));
  EXPECT_EQ(ReadBytes(Path("team.po")), ReadBytes(Path("v2.po")));
  EXPECT_EQ(ReadBytes(Path("team.po~")), kTeamPo);
  // Once more: the merge is its own fixed point, and OLD~ is the file the run replaced.
  ToolRun again = RunTool({"dict", "update-po", "--update", Path("team.po"), Path("v2.pot")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(ReadBytes(Path("team.po")), ReadBytes(Path("v2.po")));
  EXPECT_EQ(ReadBytes(Path("team.po~")), ReadBytes(Path("v2.po")));

  // Refused, with nothing changed: --update of a dictionary, or with --out too.
  WriteBytes(Path("keys.txt"), "Cancel\n");
  std::vector<std::string> names = FolderNames(Folder());
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"dict", "update-po", "--update", ExamplesDir() + "/dict.txt", Path("keys.txt")},
           {"dict", "update-po", "--update", Path("team.po"), Path("keys.txt"), "--out",
            Path("x.po")},
           {"dict", "update-po", Path("team.po"), Path("keys.txt")}}) {
    ToolRun run = RunTool(args);
    EXPECT_NE(run.status, 0) << run.out;
    EXPECT_NE(run.err, "");
    EXPECT_EQ(FolderNames(Folder()), names);
    EXPECT_EQ(ReadBytes(Path("team.po")), ReadBytes(Path("v2.po")));
  }

  // dict update --quiet: the summary lines of the full run, without a line for each key.
  const std::string sample = ExamplesDir() + "/dict.txt";
  WriteBytes(Path("keys.txt"), "Cancel\nHello World\nQuit Game\nZyx\n");
  ToolRun full = RunTool({"dict", "update", sample, Path("keys.txt"), "--out", Path("a.txt")});
  ToolRun quiet =
      RunTool({"dict", "update", "-q", sample, Path("keys.txt"), "--out", Path("b.txt")});
  ASSERT_EQ(full.status, 0) << full.err;
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  std::vector<std::string> summary_lines;
  for (const std::string& line : SplitLines(full.out)) {
    if (line.rfind("updated ", 0) == 0 || line.rfind("the translations", 0) == 0 ||
        line.find("new key is close") != std::string::npos) {
      summary_lines.push_back(line);
    }
  }
  ASSERT_EQ(summary_lines.size(), 3u) << full.out;
  std::string expected;
  for (const std::string& line : summary_lines) expected += line + "\n";
  std::string quiet_out = quiet.out;
  for (size_t at; (at = quiet_out.find("b.txt")) != std::string::npos;) {
    quiet_out.replace(at, 5, "a.txt");
  }
  EXPECT_EQ(quiet_out, expected);
  // The same dictionaries, but for the clock of the header line, which the two saves read apart.
  const std::string a = ReadBytes(Path("a.txt")), b = ReadBytes(Path("b.txt"));
  EXPECT_EQ(a.substr(a.find('\n')), b.substr(b.find('\n')));
  // import-po --quiet: its summary, as without.
  ToolRun imported = RunTool({"dict", "import-po", "--quiet", Path("v2.po"), Path("v2.txt")});
  ASSERT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(SplitLines(imported.out).size(), 1u) << imported.out;

  SKIP_REST_WITHOUT_PO_TOOLS();
  ToolRun reference = RunProgram({"msgmerge", "--quiet", "--previous", "-o", Path("msgmerge.po"),
                                  Path("team.po~"), Path("v2.pot")});
  ASSERT_EQ(reference.status, 0) << reference.err;
  EXPECT_EQ(ReadBytes(Path("team.po")), ReadBytes(Path("msgmerge.po")));
}

// A PO file saved with a UTF-8 byte-order mark (older Notepad) reads as without it, and the
// command says so once, in a warning line; what it writes is what it writes without the mark.
TEST_F(ToolUpdatePoTest, AByteOrderMarkIsReadAsAbsentAndSaidOnce) {
  const std::string mark = "\xEF\xBB\xBF";
  WriteBytes(Path("team.po"), kTeamPo);
  WriteBytes(Path("v2.pot"), kNewPot);
  WriteBytes(Path("marked.po"), mark + kTeamPo);
  WriteBytes(Path("marked.pot"), mark + kNewPot);
  // The team's file is also larger than a part (1 MiB), read in parts: the mark is still no part
  // of its first line.
  std::string large = kTeamPo;
  for (int i = 0; large.size() < (size_t{3} << 19); ++i) {
    large += "\n#~ msgid \"Old key " + std::to_string(i) + "\"\n#~ msgstr \"x\"\n";
  }
  WriteBytes(Path("large.po"), large);
  WriteBytes(Path("large-marked.po"), mark + large);
  struct Case {
    std::vector<std::string> marked, plain;  // the command line with marked inputs, and without
    std::string said;                        // the file the warning names
    std::string out_marked, out_plain;
  };
  for (const Case& c : std::vector<Case>{
           {{"dict", "import-po", Path("marked.po"), Path("a.txt")},
            {"dict", "import-po", Path("team.po"), Path("b.txt")}, Path("marked.po"), Path("a.txt"),
            Path("b.txt")},
           {{"dict", "update-po", Path("marked.po"), Path("v2.pot"), "--out", Path("a.po")},
            {"dict", "update-po", Path("team.po"), Path("v2.pot"), "--out", Path("b.po")},
            Path("marked.po"), Path("a.po"), Path("b.po")},
           {{"dict", "update-po", Path("team.po"), Path("marked.pot"), "--out", Path("c.po")},
            {"dict", "update-po", Path("team.po"), Path("v2.pot"), "--out", Path("d.po")},
            Path("marked.pot"), Path("c.po"), Path("d.po")},
           {{"dict", "update-po", Path("large-marked.po"), Path("v2.pot"), "--out", Path("e.po")},
            {"dict", "update-po", Path("large.po"), Path("v2.pot"), "--out", Path("f.po")},
            Path("large-marked.po"), Path("e.po"), Path("f.po")},
       }) {
    SCOPED_TRACE(c.marked[1] + " " + c.said);
    ToolRun marked = RunTool(c.marked);
    ToolRun plain = RunTool(c.plain);
    ASSERT_EQ(marked.status, 0) << marked.err;
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(SplitLines(marked.err),
              (std::vector<std::string>{"raro-rev: dict " + c.marked[1] + ": warning: '" + c.said +
                                        "' begins with a UTF-8 byte-order mark, which was read "
                                        "as absent (gettext's tools refuse it: save the file as "
                                        "UTF-8 without one)"}));
    EXPECT_EQ(plain.err, "");
    std::string bytes = ReadBytes(c.out_marked);
    const std::string plain_bytes = ReadBytes(c.out_plain);
    if (c.marked[1] == "import-po") {
      EXPECT_EQ(LoadedEntries(c.out_marked), LoadedEntries(c.out_plain));
    } else {
      EXPECT_EQ(bytes, plain_bytes);
    }
  }
}

// A PO file and the keys of a new version made from one seed: messages in every combination
// of translated or not, fuzzy or not, obsolete or not, with and without a previous msgid,
// translator and extracted comments, places and a format flag; a header whose fields stand in
// any order, with or without a POT-Creation-Date. The new keys keep some old keys (obsolete ones
// too) and add some, in another order.
struct GeneratedPair {
  std::string po, pot;
};

GeneratedPair MakePair(uint32_t seed) {
  uint32_t state = seed * 2654435761u + 1;
  auto next = [&](uint32_t n) {  // xorshift: 0 .. n-1
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state % n;
  };
  auto chance = [&](uint32_t percent) { return next(100) < percent; };
  const char* const words[] = {"Open", "Close", "Save", "Load", "Quit", "Start", "Red",
                               "Blue", "Door", "Key", "Map", "Sword", "Shield", "Gate"};
  std::vector<std::string> fields = {
      "Project-Id-Version: game 1", "PO-Revision-Date: 2023-02-02 11:00+0800",
      "Last-Translator: Li <li@example.org>", "Language-Team: zh_CN team", "Language: zh_CN",
      "MIME-Version: 1.0", "Content-Type: text/plain; charset=UTF-8",
      "Content-Transfer-Encoding: 8bit", "X-Team-Round: 7"};
  if (chance(50)) fields.push_back("POT-Creation-Date: 2023-01-01 10:00+0000");
  if (chance(30)) fields.push_back("Report-Msgid-Bugs-To: old@example.org");
  if (chance(30)) fields.push_back("Plural-Forms: nplurals=1; plural=0;");
  for (size_t i = fields.size(); i > 1; --i) std::swap(fields[i - 1], fields[next(i)]);
  GeneratedPair pair;
  pair.po = chance(30) ? "# The team's notes.\n" : "";
  pair.po += chance(20) ? "#, fuzzy\nmsgid \"\"\nmsgstr \"\"\n" : "msgid \"\"\nmsgstr \"\"\n";
  for (const std::string& field : fields) pair.po += "\"" + field + "\\n\"\n";
  std::vector<std::string> keys;
  const uint32_t count = 1 + next(7);
  for (uint32_t i = 0; i < count; ++i) {
    keys.push_back(std::string(words[next(14)]) + " " + words[next(14)] + " " +
                   std::to_string(i) + (chance(20) ? " %d" : ""));
  }
  for (const std::string& key : keys) {
    const bool obsolete = chance(25);
    const std::string lead = obsolete ? "#~ " : "";
    pair.po += "\n";
    if (chance(30)) pair.po += "# note " + key + "\n";
    if (!obsolete && chance(30)) pair.po += "#. extracted " + key + "\n";
    if (!obsolete && chance(30)) pair.po += "#: src.c:" + std::to_string(1 + next(99)) + "\n";
    std::vector<std::string> flags;
    if (chance(40)) flags.push_back("fuzzy");
    if (chance(20)) flags.push_back("c-format");
    for (size_t i = 0; i < flags.size(); ++i) {
      pair.po += (i == 0 ? "#, " : ", ") + flags[i] + (i + 1 == flags.size() ? "\n" : "");
    }
    if (chance(30)) pair.po += std::string(obsolete ? "#~| " : "#| ") + "msgid \"" + key + " old\"\n";
    pair.po += lead + "msgid \"" + key + "\"\n";
    pair.po += lead + "msgstr \"" + (chance(60) ? "T-" + key : "") + "\"\n";
  }
  std::vector<std::string> fresh;
  for (const std::string& key : keys) {
    if (chance(70)) fresh.push_back(key);
  }
  for (uint32_t i = next(3); i > 0; --i) fresh.push_back("Brand " + std::to_string(i) + " x");
  if (fresh.empty()) fresh.push_back("Only new");
  for (size_t i = fresh.size(); i > 1; --i) std::swap(fresh[i - 1], fresh[next(i)]);
  pair.pot = "msgid \"\"\nmsgstr \"\"\n";
  if (chance(80)) pair.pot += "\"POT-Creation-Date: 2024-05-06 12:00+0200\\n\"\n";
  if (chance(30)) pair.pot += "\"Report-Msgid-Bugs-To: bugs@example.org\\n\"\n";
  pair.pot += "\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  for (const std::string& key : fresh) {
    pair.pot += "\n";
    if (chance(30)) pair.pot += "#. ex " + key + "\n";
    if (chance(30)) pair.pot += "#: new.c:" + std::to_string(1 + next(50)) + "\n";
    if (key.find('%') != std::string::npos && chance(70)) pair.pot += "#, c-format\n";
    pair.pot += "msgid \"" + key + "\"\nmsgstr \"\"\n";
  }
  return pair;
}

TEST_F(ToolUpdatePoTest, GeneratedPairsOfEveryMessageStateMergeAsMsgmergeMerges) {
  SKIP_REST_WITHOUT_PO_TOOLS();
  // msgmerge --previous, without suggestions (-N) so that only the rules of a merge are
  // compared: the file update-po writes is byte for byte msgmerge's. With suggestions on,
  // update-po takes every pair and writes a file msgfmt --check accepts.
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const GeneratedPair pair = MakePair(seed);
    const std::string name = "g" + std::to_string(seed);
    WriteBytes(Path(name + ".po"), pair.po);
    WriteBytes(Path(name + ".pot"), pair.pot);
    ToolRun reference = RunProgram({"msgmerge", "--quiet", "--previous", "-N", "-o",
                                    Path(name + "-msgmerge.po"), Path(name + ".po"),
                                    Path(name + ".pot")});
    ASSERT_EQ(reference.status, 0) << reference.err << pair.po;
    ToolRun merged = RunTool({"dict", "update-po", "--no-fuzzy-matching", Path(name + ".po"),
                              Path(name + ".pot"), "--out", Path(name + "-new.po")});
    ASSERT_EQ(merged.status, 0) << merged.err << "\nold:\n" << pair.po << "\nkeys:\n" << pair.pot;
    EXPECT_EQ(ReadBytes(Path(name + "-new.po")), ReadBytes(Path(name + "-msgmerge.po")))
        << "old:\n" << pair.po << "\nkeys:\n" << pair.pot;
    ToolRun suggested = RunTool({"dict", "update-po", Path(name + ".po"), Path(name + ".pot"),
                                 "--out", Path(name + "-fuzzy.po")});
    ASSERT_EQ(suggested.status, 0) << suggested.err << "\nold:\n" << pair.po;
    ToolRun check =
        RunProgram({"msgfmt", "--check", "-o", "/dev/null", Path(name + "-fuzzy.po")});
    EXPECT_EQ(check.status, 0) << check.err;
  }
}

}  // namespace
}  // namespace raro_test
