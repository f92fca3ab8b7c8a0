// raro-rev dict check as a process: a table of broken dictionaries, one row per finding, and the
// pointer at dict check that the other commands give for a file with errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/tool/DictTexts.h"
#include "tests/tool/ToolRunner.h"

namespace raro_test {
namespace {

using nlohmann::json;

constexpr int64_t kNone = -1;

struct Finding {
  std::string level, code;
  int64_t entry, offset;
  bool operator==(const Finding& o) const {
    return level == o.level && code == o.code && entry == o.entry && offset == o.offset;
  }
};
void PrintTo(const Finding& f, std::ostream* os) {
  *os << f.level << " " << f.code << " entry " << f.entry << " offset " << f.offset;
}

struct CheckRow {
  const char* name;
  std::string file;
  std::vector<Finding> findings;  // in the order the check gives them
};

// Where the `nth` (from 0) `needle` begins in `text`.
int64_t At(const std::string& text, const std::string& needle, int nth = 0) {
  size_t at = text.find(needle);
  for (int n = 0; n < nth && at != std::string::npos; ++n) at = text.find(needle, at + 1);
  EXPECT_NE(at, std::string::npos) << needle;
  return static_cast<int64_t>(at);
}

// Where the key, CHI text or remark `text` of a block begins: behind its start keyword.
int64_t KeyAt(const std::string& file, const std::string& key) {
  return At(file, "durmo_res_ENG_Start\r\n" + key + "\r\n") + 21;
}
int64_t ChiAt(const std::string& file, const std::string& chi) {
  return At(file, "durmo_res_CHI_Start\r\n" + chi) + 21;
}

std::string Replace(std::string text, const std::string& from, const std::string& to, int nth) {
  size_t at = static_cast<size_t>(At(text, from, nth));
  return text.replace(at, from.size(), to);
}

std::vector<Finding> FindingsOf(const std::string& json_text) {
  std::vector<Finding> found;
  json report = json::parse(json_text);
  for (const json& f : report["findings"]) {
    found.push_back({f["level"], f["code"],
                     f["entry"].is_null() ? kNone : f["entry"].get<int64_t>(),
                     f["offset"].is_null() ? kNone : f["offset"].get<int64_t>()});
  }
  return found;
}

std::vector<CheckRow> BrokenFiles() {
  std::vector<CheckRow> rows;
  const std::vector<Entry> abc = {{"a", "X", "r"}, {"b", "Y", "r"}, {"c", "Z", "r"}};
  const std::string good = TextDict(abc);

  rows.push_back({"sample", ReadBytes(ExamplesDir() + "/dict.txt"), {}});
  {
    std::string f = TextDict({{"b", "x", ""}, {"a", "y", ""}, {"c", "z", ""}});
    rows.push_back({"unsorted", f, {{"error", "unsorted", 1, KeyAt(f, "a")}}});
  }
  {
    std::string f = TextDict({{" a", "x", ""}, {"b ", "y", ""}});
    rows.push_back(
        {"spaces around keys",
         f,
         {{"error", "spaces", 0, KeyAt(f, " a")}, {"error", "spaces", 1, KeyAt(f, "b ")}}});
  }
  {
    // Block 1 lacks its CHI end keyword: its CHI text runs into block 2, which is lost.
    std::string f = Replace(good, "durmo_res_CHI_End\r\n", "durmo_res_CHI_Endd\r\n", 1);
    int64_t remark_start = At(f, "durmo_res_Remark00_Start", 1);
    rows.push_back({"swallowed block",
                    f,
                    {{"error", "lost", kNone, At(f, "\r\ndurmo_res_No.00000002")},
                     {"error", "keyword", 1, remark_start}}});
  }
  {
    // A misspelt CHI start keyword: block 1 takes block 2's CHI text and remark; its search for
    // CHI start passed over its own CHI end first, then block 2's marker.
    std::string f = Replace(good, "durmo_res_CHI_Start", "durmo_res_CHI_Strat", 1);
    rows.push_back({"lost block",
                    f,
                    {{"error", "structure", kNone, At(f, "durmo_res_CHI_End", 1)},
                     {"error", "lost", kNone, At(f, "\r\ndurmo_res_No.00000002")}}});
  }
  {
    // A stray end keyword between blocks 1 and 2: the search for block 2's marker passes over it.
    std::string f = Replace(good, "\r\ndurmo_res_No.00000002",
                            "\r\ndurmo_res_Remark00_End\r\n\r\ndurmo_res_No.00000002", 0);
    rows.push_back({"stray keyword between blocks",
                    f,
                    {{"error", "structure", kNone, At(f, "durmo_res_Remark00_End", 2)}}});
  }
  {
    // No CR LF in front of the first marker: the load never sees the first block.
    std::string f = good.substr(At(good, "durmo_res_No."));
    rows.push_back({"first block without its line end",
                    f,
                    {{"error", "structure", kNone, At(f, "durmo_res_ENG_Start")},
                     {"error", "lost", kNone, At(f, "durmo_res_ENG_Start")}}});
  }
  {
    std::string f = TextDict({{"a", std::string("x\0y", 3), ""}});
    rows.push_back({"NUL inside a text",
                    f,
                    {{"error", "no-load", kNone, kNone},
                     {"error", "nul", kNone, At(f, std::string("\0", 1))},
                     {"error", "structure", kNone, At(f, std::string("\0", 1))}}});
  }
  {
    std::string f = TextDict({{"a", "\xFF\xFE", ""}});
    rows.push_back({"text that is not GBK", f, {{"error", "not-gbk", 0, ChiAt(f, "\xFF")}}});
  }
  {
    std::string f = TextDict({{"a", "see durmo_res_ENG_End", ""}});
    rows.push_back(
        {"keyword inside a text", f, {{"error", "keyword", 0, At(f, "durmo_res_ENG_End", 1)}}});
  }
  {
    std::string f = TextDict({{"a", kHelloUtf8, ""}});
    rows.push_back({"UTF-8 text", f, {{"warning", "utf8", 0, ChiAt(f, kHelloUtf8)}}});
  }
  {
    std::string f = TextDict({{"a", "l1\nl2", ""}});
    rows.push_back({"LF without CR", f, {{"warning", "lf", 0, At(f, "\nl2")}}});
  }
  {
    std::string f = TextDict({{"a", "x", ""}, {"a", "y", ""}});
    rows.push_back({"duplicate key",
                    f,
                    {{"warning", "duplicate", 1, At(f, "durmo_res_ENG_Start\r\na\r\n", 1) + 21}}});
  }
  {
    std::string f = TextDict({{"a", "", "note"}});
    rows.push_back({"empty translation", f, {{"warning", "untranslated", 0, ChiAt(f, "")}}});
  }
  rows.push_back({"binary, unsorted",
                  BinaryDict({{"b", "x", ""}, {"a", "y", ""}}),
                  {{"error", "unsorted", 1, kNone}}});
  rows.push_back({"binary, NUL inside a text",
                  BinaryDict({{"a", std::string("ab\0cd", 5), ""}}),
                  {{"error", "nul", 0, kNone}}});
  rows.push_back({"binary, keyword inside a text",
                  BinaryDict({{"a", "x\r\ndurmo_res_CHI_End", ""}}),
                  {{"error", "keyword", 0, kNone}}});
  rows.push_back(
      {"no blocks", "just some text\nwith LF lines\n", {{"error", "no-load", kNone, kNone}}});
  {
    std::string lf;
    for (char c : good) {
      if (c != '\r') lf += c;
    }
    rows.push_back({"LF line ends", lf, {{"error", "no-load", kNone, kNone}}});
  }
  return rows;
}

class ToolDictCheckTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return dir_.Path(relative); }
  TempDir dir_;
};

TEST_F(ToolDictCheckTest, EachBrokenFileGivesItsFindings) {
  for (const CheckRow& row : BrokenFiles()) {
    SCOPED_TRACE(row.name);
    std::string file = Path("dict.txt");
    WriteBytes(file, row.file);
    ToolRun run = RunTool({"dict", "check", "--json", file});
    EXPECT_EQ(FindingsOf(run.out), row.findings) << run.out;
    bool errors = false, warnings = false;
    for (const Finding& f : row.findings) (f.level == "error" ? errors : warnings) = true;
    EXPECT_EQ(run.status, errors ? 1 : 0) << run.err;
    EXPECT_EQ(SplitLines(run.err).size(), errors ? 1u : 0u) << run.err;
    ToolRun strict = RunTool({"dict", "check", "--strict", file});
    EXPECT_EQ(strict.status, errors || warnings ? 1 : 0) << strict.err;
    EXPECT_EQ(ReadBytes(file), row.file);
  }
}

// Keys with printf directives and translations that drop one, change its kind, swap their
// order or keep them right: each one that printf would be given other arguments is a warning
// that names its entry, at its CHI text; the rest, and keys that are no format, are none.
TEST_F(ToolDictCheckTest, NamesTranslationsWhosePrintfDirectivesDifferFromTheKeys) {
  struct Row {
    std::string key, chi;
    const char* message;  // a part of the finding's message, nullptr for none
  };
  // GBK: 得分 (score) and 金币 (coins).
  const std::string score = "\xB5\xC3\xB7\xD6", coins = "\xBD\xF0\xB1\xD2";
  const std::vector<Row> rows = {
      {"%1$s and %2$s", "%2$s " + score + " %1$s", nullptr},
      {"%5.2f seconds", "%d", "takes argument 1 as an int (%d) where the key's %5.2f takes a double"},
      {"%d items", "%d " + coins, nullptr},
      {"%s has %d", "%d " + score + " %s", "has the key's directives in another order"},
      {"%s: %d", "%2$d: %1$s", nullptr},
      {"100%", score, nullptr},
      {"50%% off", coins, nullptr},
      {"Got %d coins", coins, "takes no argument where the key takes 1 (%d)"},
      {"Score: %d%%", score + " %d%", "is no valid printf format, unlike its key"},
      {"Take %1$s to %2$d", "%1$d %2$s", "takes argument 1 as an int (%1$d)"},
      {score + "%d", "%d" + score, nullptr},
      {score + "%s", score, "takes no argument where the key takes 1 (%s)"},
      {"Untranslated %d", "", nullptr},
  };
  std::vector<Entry> entries;
  for (const Row& row : rows) entries.push_back({row.key, row.chi, ""});
  std::sort(entries.begin(), entries.end(),
            [](const Entry& a, const Entry& b) { return a.eng < b.eng; });
  const std::string text = TextDict(entries);
  const std::string file = Path("formats.txt");
  WriteBytes(file, text);
  ToolRun run = RunTool({"dict", "check", "--json", file});
  EXPECT_EQ(run.status, 0) << run.err;  // warnings only
  std::vector<Finding> expected;
  std::vector<std::string> messages;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].chi.empty()) {
      expected.push_back({"warning", "untranslated", static_cast<int64_t>(i), kNone});
      messages.push_back("it has no translation");
      continue;
    }
    for (const Row& row : rows) {
      if (row.key != entries[i].eng || row.message == nullptr) continue;
      expected.push_back({"warning", "format", static_cast<int64_t>(i),
                          At(text, "durmo_res_CHI_Start\r\n", static_cast<int>(i)) + 21});
      messages.push_back(row.message);
    }
  }
  for (Finding& f : expected) {
    if (f.code == "untranslated") f.offset = At(text, "durmo_res_CHI_Start\r\n", f.entry) + 21;
  }
  std::vector<Finding> found = FindingsOf(run.out);
  ASSERT_EQ(found, expected) << run.out;
  const json report = json::parse(run.out);
  for (size_t k = 0; k < expected.size(); ++k) {
    const json& f = report["findings"][k];
    EXPECT_NE(f["message"].get<std::string>().find(messages[k]), std::string::npos) << f;
    if (f["code"] == "format") {
      EXPECT_FALSE(f["todo"].get<std::string>().empty()) << f;
    }
  }
  EXPECT_EQ(report["findings_per_code"]["format"], 6);

  // In text: one line each, with the entry and its key; --strict fails on them.
  ToolRun strict = RunTool({"dict", "check", "--strict", file});
  EXPECT_EQ(strict.status, 1) << strict.err;
  const std::string dropped = std::to_string(
      std::find_if(entries.begin(), entries.end(),
                   [](const Entry& e) { return e.eng == "Got %d coins"; }) -
      entries.begin());
  EXPECT_NE(strict.out.find(file + ": warning (format): entry " + dropped +
                            " 'Got %d coins' (byte offset "),
            std::string::npos)
      << strict.out;
  EXPECT_NE(strict.out.find("): its CHI text takes no argument where the key takes 1 (%d): "
                            "printf is given the key's arguments; give it the key's "
                            "directives: %d\n"),
            std::string::npos)
      << strict.out;
  EXPECT_EQ(ReadBytes(file), text);
}

// Block 1's ENG end keyword is misspelt: the load's search for it runs through the rest of
// block 1 and over block 2's marker to block 2's ENG end, so block 2 becomes part of entry 1's key
// and loads as no entry. The check names the block the load passed over, as the load saw it.
TEST_F(ToolDictCheckTest, NamesTheBlockTheLoaderPassedOver) {
  const std::string good = TextDict({{"a", "X", "r"}, {"b", "Y", "r"}, {"c", "Z", "r"}});
  const std::string text = Replace(good, "durmo_res_ENG_End\r\n", "durmo_res_ENG_Endx\r\n", 1);
  std::string file = Path("passed.txt");
  WriteBytes(file, text);
  ToolRun run = RunTool({"dict", "check", "--json", file});
  EXPECT_EQ(run.status, 1) << run.err;
  json report = json::parse(run.out);
  EXPECT_EQ(report["entries"], 2);
  ASSERT_FALSE(report["findings"].empty()) << run.out;
  const json& lost = report["findings"][0];
  EXPECT_EQ(lost["code"], "lost");
  EXPECT_EQ(lost["offset"], At(text, "\r\ndurmo_res_No.00000002"));
  EXPECT_EQ(lost["message"],
            "the block whose marker stands here became part of entry 1's key (3 block markers "
            "in the text)");
  // Entry 1's key holds block 1's CHI start keyword, the first keyword in it.
  EXPECT_EQ(FindingsOf(run.out),
            (std::vector<Finding>{{"error", "lost", kNone, At(text, "\r\ndurmo_res_No.00000002")},
                                  {"error", "keyword", 1, At(text, "durmo_res_CHI_Start", 1)}}));

  // A marker behind the last block with nothing after it: the load stops at block 3, which
  // lacks its ENG start keyword, and refuses the file.
  const std::string tail = good + "\r\ndurmo_res_No.00000003\r\n";
  WriteBytes(file, tail);
  run = RunTool({"dict", "check", "--json", file});
  EXPECT_EQ(run.status, 1) << run.err;
  report = json::parse(run.out);
  EXPECT_EQ(FindingsOf(run.out),
            (std::vector<Finding>{{"error", "no-load", kNone, kNone},
                                  {"error", "structure", kNone,
                                   static_cast<int64_t>(tail.size())}}));
  EXPECT_EQ(report["findings"][1]["message"],
            "block 3 lacks durmo_res_ENG_Start: the load searched for it from byte offset " +
                std::to_string(tail.size() - 10) +
                " to the end of the text here, and so refused the whole file");
}

TEST_F(ToolDictCheckTest, EachLineNamesTheEntryTheKeyAndWhatToDo) {
  std::string file = Path("unsorted.txt");
  std::string text = TextDict({{"b", "x", ""}, {"a", "y", ""}});
  WriteBytes(file, text);
  ToolRun run = RunTool({"dict", "check", file});
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_EQ(lines.size(), 2u) << run.out;
  EXPECT_EQ(lines[0], file + ": error (unsorted): entry 1 'a' (byte offset " +
                          std::to_string(KeyAt(text, "a")) +
                          "): sorts before entry 0 'b': the lookups and the matcher search a "
                          "sorted table and cannot find keys out of order; sort the file: "
                          "'raro-rev dict compile' writes it in key order");
  EXPECT_EQ(lines[1], file + ": text dictionary, 2 entries checked: 1 error, 0 warnings");
  EXPECT_EQ(run.err, "raro-rev: dict check: '" + file + "' has 1 error\n");

  ToolRun sample = RunTool({"dict", "check", ExamplesDir() + "/dict.txt"});
  EXPECT_EQ(sample.status, 0) << sample.err;
  EXPECT_EQ(sample.err, "");
}

// An unsorted file of 40 entries that holds "Hello World" as entry 31: the library's lookups
// miss it, and every command that uses the file says why.
TEST_F(ToolDictCheckTest, CommandsOnAFileWithErrorsPointAtCheck) {
  std::vector<Entry> entries;
  for (int i = 0; i < 40; ++i) {
    char key[16];
    snprintf(key, sizeof(key), "Key %02d", 39 - i);
    entries.push_back({key, "x", ""});
  }
  entries[31] = {"Hello World", std::string(kHelloGbk) + kWorldGbk, "greeting"};
  std::string file = Path("unsorted.txt");
  WriteBytes(file, TextDict(entries));
  const std::string pointer = "see 'raro-rev dict check " + file + "'";

  ToolRun show = RunTool({"dict", "show", file, "Hello World"});
  EXPECT_EQ(show.status, 1);
  ASSERT_EQ(SplitLines(show.err).size(), 1u) << show.err;
  EXPECT_NE(show.err.find("not found"), std::string::npos) << show.err;
  EXPECT_NE(show.err.find(pointer), std::string::npos) << show.err;

  ToolRun match = RunTool({"dict", "match", file, "Hello"});
  EXPECT_EQ(match.status, 1);
  ASSERT_EQ(SplitLines(match.err).size(), 1u) << match.err;
  EXPECT_NE(match.err.find(pointer), std::string::npos) << match.err;

  // Work that is done exits 0, with the pointer as its one warning line.
  ToolRun add = RunTool({"dict", "add", file, "New", "n", "--out", Path("added.txt")});
  EXPECT_EQ(add.status, 0) << add.err;
  ASSERT_EQ(SplitLines(add.err).size(), 1u) << add.err;
  EXPECT_NE(add.err.find("not in key order"), std::string::npos) << add.err;
  EXPECT_NE(add.err.find(pointer), std::string::npos) << add.err;

  ToolRun compile = RunTool({"dict", "compile", file, Path("sorted.bin")});
  EXPECT_EQ(compile.status, 0) << compile.err;
  EXPECT_NE(compile.err.find(pointer), std::string::npos) << compile.err;
  ToolRun found = RunTool({"dict", "show", Path("sorted.bin"), "Hello World"});
  EXPECT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.err, "");

  // A file saved as UTF-8 shows every text garbled: that warning is told too.
  WriteBytes(Path("utf8.txt"), TextDict({{"Hello", kHelloUtf8, ""}}));
  ToolRun garbled = RunTool({"dict", "show", Path("utf8.txt")});
  EXPECT_EQ(garbled.status, 0) << garbled.err;
  ASSERT_EQ(SplitLines(garbled.err).size(), 1u) << garbled.err;
  EXPECT_NE(garbled.err.find("look like UTF-8, not GBK"), std::string::npos) << garbled.err;
}

// A file the load takes only part of: a command that writes a new file from it refuses, since
// the new file would lack the entries left out; one that only reads it warns.
TEST_F(ToolDictCheckTest, WritingCommandsRefuseAFileWhoseLoadLeavesEntriesOut) {
  const std::string good = TextDict({{"a", "X", "r"}, {"b", "Y", "r"}, {"c", "Z", "r"}});
  std::string nul = good;
  const int64_t nul_at = At(good, "\r\ndurmo_res_No.", 1);
  nul.insert(static_cast<size_t>(nul_at), 1, '\0');
  struct Row {
    const char* name;
    std::string file;
    std::string lost;  // what the refusal says is lost
  };
  const Row rows[] = {
      {"a NUL between blocks", nul,
       "2 entries behind byte offset " + std::to_string(nul_at) + " would be lost"},
      {"a swallowed block", Replace(good, "durmo_res_CHI_End\r\n", "durmo_res_CHI_Endd\r\n", 1),
       "1 entry behind byte offset "},
      {"a lost block", Replace(good, "durmo_res_CHI_Start", "durmo_res_CHI_Strat", 1),
       "1 entry behind byte offset "},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string file = Path("part.txt");
    WriteBytes(file, row.file);
    WriteBytes(Path("keys.txt"), "a\nb\nc\n");
    const std::vector<std::vector<std::string>> writers = {
        {"dict", "add", file, "d", "W", "--in-place"},
        {"dict", "add", file, "d", "W", "--out", Path("added.txt")},
        {"dict", "set", file, "a", "--chi", "V", "--out", Path("set.txt")},
        {"dict", "remove", file, "a", "--in-place"},
        {"dict", "compile", file, Path("part.bin")},
        {"dict", "export-po", file, Path("part.po")},
        {"dict", "update", file, Path("keys.txt"), "--out", Path("updated.txt")},
    };
    const std::vector<std::string> names = FolderNames(dir_.Path(""));
    for (const auto& args : writers) {
      SCOPED_TRACE(args[1] + " " + args.back());
      ToolRun run = RunTool(args);
      EXPECT_EQ(run.status, 1);
      std::vector<std::string> lines = SplitLines(run.err);
      ASSERT_EQ(lines.size(), 1u) << run.err;
      EXPECT_NE(lines[0].find(row.lost), std::string::npos) << lines[0];
      EXPECT_NE(lines[0].find("would be lost; run 'raro-rev dict check " + file +
                              "'; nothing written"),
                std::string::npos)
          << lines[0];
      EXPECT_EQ(ReadBytes(file), row.file);
      EXPECT_EQ(FolderNames(dir_.Path("")), names);
    }
    ToolRun show = RunTool({"dict", "show", file});
    EXPECT_EQ(show.status, 0) << show.err;
    EXPECT_NE(show.err.find("see 'raro-rev dict check " + file + "'"), std::string::npos)
        << show.err;
  }
}

}  // namespace
}  // namespace raro_test
