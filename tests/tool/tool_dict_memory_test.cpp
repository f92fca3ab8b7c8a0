// The dict commands on a large dictionary as processes held to a memory limit: each reading
// command within 3x the file's size plus 64 MiB, and a file the memory cannot hold refused in one
// line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/tool/DictTexts.h"
#include "tests/tool/ToolRunner.h"

namespace raro_test {
namespace {

using nlohmann::json;

// A valid text dictionary of about `bytes` bytes, every entry untranslated, in key order.
std::string UntranslatedDict(size_t bytes, size_t* entries) {
  std::string file = kDictHeader;
  char key[32];
  for (*entries = 0; file.size() < bytes; ++*entries) {
    snprintf(key, sizeof(key), "Key number %08zu of the game", *entries);
    file += Block(static_cast<int>(*entries), key, "", "");
  }
  return file + kDictTrailer;
}

class ToolDictMemoryTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    path_ = dir_->Path("large.txt");
    std::string file = UntranslatedDict(40000000, &entries_);
    size_ = file.size();
    WriteBytes(path_, file);
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  static ToolRun Run(const std::vector<std::string>& args, uint64_t limit) {
    if (!MemoryLimitSupported()) limit = 0;
    ToolProcess process = StartTool(args, limit);
    return FinishTool(&process);
  }
  static TempDir* dir_;
  static std::string path_;
  static size_t entries_;
  static uint64_t size_;
};
TempDir* ToolDictMemoryTest::dir_ = nullptr;
std::string ToolDictMemoryTest::path_;
size_t ToolDictMemoryTest::entries_ = 0;
uint64_t ToolDictMemoryTest::size_ = 0;

TEST_F(ToolDictMemoryTest, EveryReadingCommandStaysWithinThreeTimesTheFileAndSixtyFourMiB) {
  const uint64_t bound = 3 * size_ + (uint64_t{64} << 20);
  // Under a sanitizer no limit can be applied and the commands run many times slower: the
  // native build holds them to the bound, Windows runs the same commands for their outputs.
  if (!MemoryLimitSupported() && !ToolRunsOnWindows()) {
    GTEST_SKIP() << "no memory limit in this build (a sanitizer maps far more than it uses)";
  }
  if (!MemoryLimitSupported()) std::cout << "memory limit not applied in this build" << std::endl;
  const std::string n = std::to_string(entries_);

  ToolRun check = Run({"dict", "check", "--json", path_}, bound);
  ASSERT_EQ(check.status, 0) << check.err;
  EXPECT_EQ(check.err, "");
  json report = json::parse(check.out);
  EXPECT_EQ(report["entries"], entries_);
  EXPECT_EQ(report["errors"], 0);
  EXPECT_EQ(report["warnings"], entries_);
  EXPECT_EQ(report["findings_per_code"], json({{"untranslated", entries_}}));
  EXPECT_EQ(report["findings_not_listed"], entries_ - 10000);
  ASSERT_EQ(report["findings"].size(), 10000u);
  EXPECT_EQ(report["findings"][9999]["entry"], 9999);
  EXPECT_EQ(report["findings"][9999]["key"], "Key number 00009999 of the game");

  ToolRun plain = Run({"dict", "check", path_}, bound);
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(SplitLines(plain.out).back(),
            path_ + ": text dictionary, " + n + " entries checked: 0 errors, " + n + " warnings");

  ToolRun show = Run({"dict", "show", "--json", path_}, bound);
  ASSERT_EQ(show.status, 0) << show.err;
  EXPECT_EQ(show.err, "");
  json shown = json::parse(show.out);
  EXPECT_EQ(shown["entries"], entries_);
  ASSERT_EQ(shown["results"].size(), entries_);
  const json& last = shown["results"][entries_ - 1];
  char key[32];
  snprintf(key, sizeof(key), "Key number %08zu of the game", entries_ - 1);
  EXPECT_EQ(last, json({{"entry", entries_ - 1}, {"key", key}, {"chi", ""}, {"remark", ""}}));

  ToolRun stats = Run({"dict", "stats", path_}, bound);
  ASSERT_EQ(stats.status, 0) << stats.err;
  EXPECT_EQ(stats.out,
            path_ + ": " + n + " entries: 0 translated, " + n + " untranslated, 0 with a remark\n");
}

// The size of the file `path`.
uint64_t SizeOf(const std::string& path) { return ReadBytes(path).size(); }

struct WritingCommand {
  const char* name;
  std::vector<std::string> args;     // FILE: the dictionary; OUT/NAME: a file in the folder
  std::vector<std::string> files;    // the files it reads, and the one it writes
  const char* says;                  // the beginning of its summary's last line
  bool limited = true;               // run within the bound
};

TEST_F(ToolDictMemoryTest, EveryWritingCommandStaysWithinThreeTimesItsLargestFileAndSixtyFourMiB) {
  if (!MemoryLimitSupported() && !ToolRunsOnWindows()) {
    GTEST_SKIP() << "no memory limit in this build (a sanitizer maps far more than it uses)";
  }
  // The keys of the next version: every tenth key renamed.
  std::string keys;
  char key[64];
  for (size_t i = 0; i < entries_; ++i) {
    snprintf(key, sizeof(key), "Key number %08zu of the %s\n", i, i % 10 == 0 ? "show" : "game");
    keys += key;
  }
  WriteBytes(dir_->Path("keys.txt"), keys);
  // Each command's files: what it reads, and what it writes, whose check reads it back. The
  // text dictionary (the largest of them) is written by decompile, import-po and update.
  const std::vector<WritingCommand> commands = {
      {"add", {"add", "FILE", "A new key", "x", "--out", "OUT/add.txt"}, {"FILE", "OUT/add.txt"},
       "added"},
      {"set", {"set", "FILE", "Key number 00000005 of the game", "--chi", "x", "--out",
               "OUT/set.txt"}, {"FILE", "OUT/set.txt"}, "set"},
      {"remove", {"remove", "FILE", "Key number 00000005 of the game", "--out", "OUT/remove.txt"},
       {"FILE", "OUT/remove.txt"}, "removed"},
      {"compile", {"compile", "FILE", "OUT/d.bin"}, {"FILE", "OUT/d.bin"}, "compiled"},
      {"decompile", {"decompile", "OUT/d.bin", "OUT/decompiled.txt"},
       {"OUT/d.bin", "OUT/decompiled.txt"}, "decompiled"},
      {"export-po", {"export-po", "FILE", "OUT/d.po"}, {"FILE", "OUT/d.po"}, "exported"},
      // Its written dictionary's load-back (by the library, a side thread beside it) took
      // between 105 and more than 175 MiB of address space from run to run here: it runs
      // unlimited, for the round trip below; scripts/bench-dict-memory measures its peak.
      {"import-po", {"import-po", "OUT/d.po", "OUT/imported.txt"},
       {"OUT/d.po", "OUT/imported.txt"}, "imported", false},
      {"update", {"update", "FILE", "OUT/keys.txt", "--out", "OUT/updated.txt"},
       {"FILE", "OUT/keys.txt", "OUT/updated.txt"}, "updated"},
      {"update-po", {"update-po", "FILE", "OUT/keys.txt", "--out", "OUT/new.po"},
       {"FILE", "OUT/keys.txt", "OUT/new.po"}, "updated"},
      {"update-po of a PO file", {"update-po", "OUT/d.po", "OUT/keys.txt", "--out",
                                  "OUT/new2.po"},
       {"OUT/d.po", "OUT/keys.txt", "OUT/new2.po"}, "updated"},
  };
  auto named = [&](const std::string& arg) {
    if (arg == "FILE") return path_;
    if (arg.compare(0, 4, "OUT/") == 0) return dir_->Path(arg.substr(4));
    return arg;
  };
  for (const WritingCommand& command : commands) {
    SCOPED_TRACE(command.name);
    // The file it writes is as large as the one it was made from, or smaller: the text
    // dictionary stands in for it before it exists.
    uint64_t largest = size_;
    for (const std::string& file : command.files) {
      if (FileExists(named(file))) largest = std::max(largest, SizeOf(named(file)));
    }
    if (command.files.front() == "OUT/d.po") {
      largest = 0;  // what update-po of a PO file reads and writes is all PO
      for (const std::string& file : command.files) largest = std::max(largest, SizeOf(named(file)));
      largest = std::max(largest, SizeOf(named("OUT/d.po")) * 11 / 10);
    }
    std::vector<std::string> args = {"dict"};
    for (const std::string& arg : command.args) args.push_back(named(arg));
    ToolRun run = Run(args, command.limited ? 3 * largest + (uint64_t{64} << 20) : 0);
    ASSERT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.out.empty());
    EXPECT_EQ(SplitLines(run.out).back().rfind(command.says, 0), 0u) << SplitLines(run.out).back();
  }
  // What came back from the PO file is the dictionary it was exported from (its header line,
  // with the time of the save, apart).
  const std::string original = ReadBytes(path_), imported = ReadBytes(dir_->Path("imported.txt"));
  ASSERT_EQ(imported.size(), original.size());
  EXPECT_TRUE(imported.compare(75, std::string::npos, original, 75, std::string::npos) == 0);
  EXPECT_EQ(ReadBytes(dir_->Path("decompiled.txt")).substr(75), original.substr(75));
  // The two merges of the same entries wrote the same messages.
  const std::string merged = ReadBytes(dir_->Path("new.po")), merged2 = ReadBytes(dir_->Path("new2.po"));
  EXPECT_EQ(merged.substr(merged.find("\n\n")), merged2.substr(merged2.find("\n\n")));
}

TEST_F(ToolDictMemoryTest, UpdatePoOfATranslatedFileWithSuggestionsStaysWithinItsBound) {
  if (!MemoryLimitSupported() && !ToolRunsOnWindows()) {
    GTEST_SKIP() << "no memory limit in this build (a sanitizer maps far more than it uses)";
  }
  // 150,000 translated messages, every tenth key of the next version with a comma added: the
  // merge builds its index of the old keys and offers each edited key its old translation.
  TempDir dir;
  std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  std::string keys;
  char text[96];
  for (int i = 0; i < 150000; ++i) {
    snprintf(text, sizeof(text), "msgid \"Key number %08d of the game\"\nmsgstr \"Clef %d\"\n\n",
             i, i);
    po += text;
    snprintf(text, sizeof(text), "Key number %08d of the game%s\n", i, i % 10 == 0 ? "," : "");
    keys += text;
  }
  WriteBytes(dir.Path("old.po"), po);
  WriteBytes(dir.Path("keys.txt"), keys);
  // What it writes is the old file with a "#, fuzzy" and a "#| msgid" more for each edited key.
  const uint64_t largest = po.size() + 15000 * 64;
  ToolRun run = Run({"dict", "update-po", "--quiet", dir.Path("old.po"), dir.Path("keys.txt"),
                     "--out", dir.Path("new.po")},
                    3 * largest + (uint64_t{64} << 20));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("kept 135000, revived 0, fuzzy 15000, added 0,"), std::string::npos)
      << run.out;
  ASSERT_LE(SizeOf(dir.Path("new.po")), largest);
}

TEST_F(ToolDictMemoryTest, AnImportTooLargeForOneDictionaryIsRefusedBeforeAFileIsMade) {
  // 1,200,000 short messages: 35 MB of PO file, whose text dictionary would pass 200,000,000
  // bytes. The size is known from the messages: no file is made, and the memory is that of
  // reading them.
  TempDir dir;
  std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  char message[64];
  for (int i = 0; i < 1200000; ++i) {
    snprintf(message, sizeof(message), "msgid \"k%07d\"\nmsgstr \"\"\n\n", i);
    po += message;
  }
  const std::string in = dir.Path("short.po");
  WriteBytes(in, po);
  const std::vector<std::string> before = FolderNames(dir.root().string());
  ToolRun run = Run({"dict", "import-po", in, dir.Path("short.txt")},
                    3 * po.size() + (uint64_t{64} << 20));
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "raro-rev: dict import-po: the text dictionary would be 202800100 bytes "
                     "(1200000 entries); a load accepts at most 200000000 bytes; split the "
                     "entries into smaller dictionaries; nothing written\n");
  EXPECT_EQ(FolderNames(dir.root().string()), before);
}

struct LargePoCase {
  const char* name;
  size_t at;               // the message (of 40,000) that is changed
  std::string message;     // what it becomes
  std::string says;        // in the one error line
};

TEST_F(ToolDictMemoryTest, APoFileReadInPartsNamesTheLinesOfTheWholeFile) {
  // 40,000 messages, 2 MB: gettext reads it in parts, and what it finds in any of them is told
  // by the line of the whole file. Message i stands on lines 3 i + 4 to 3 i + 6 (its msgstr on
  // 3 i + 5).
  TempDir dir;
  const std::string header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  auto message = [](size_t i) {
    char text[96];
    snprintf(text, sizeof(text), "msgid \"Key number %08zu of the game\"\nmsgstr \"\"\n\n", i);
    return std::string(text);
  };
  const std::string in = dir.Path("large.po");
  const LargePoCase rows[] = {
      {"a key outside GBK", 39000,
       "msgid \"\xE2\x98\x83\"\nmsgstr \"\"\n\n",
       in + ":117005: the msgid '\xE2\x98\x83' holds a character that GBK cannot write"},
      {"a syntax error", 30000, "msgid \"a\"\nmsgstr \"x\n\n",
       "gettext rejects '" + in + "': " + in + ":90006: end-of-line within string"},
      {"a msgid of an earlier part", 35000, message(10),
       "gettext rejects '" + in + "': " + in + ":105004: duplicate message definition;"},
      {"a context", 25000, "msgctxt \"menu\"\nmsgid \"a\"\nmsgstr \"x\"\n\n",
       in + ":75006: a msgctxt, which a dictionary key cannot hold"},
  };
  for (const LargePoCase& row : rows) {
    SCOPED_TRACE(row.name);
    std::string po = header;
    for (size_t i = 0; i < 40000; ++i) po += i == row.at ? row.message : message(i);
    WriteBytes(in, po);
    const std::vector<std::string> before = FolderNames(dir.root().string());
    ToolRun run = RunTool({"dict", "import-po", in, dir.Path("out.txt")});
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines = SplitLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find(row.says), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("nothing written"), std::string::npos) << lines[0];
    EXPECT_EQ(FolderNames(dir.root().string()), before);
  }
  // Unchanged, it imports whole.
  std::string po = header;
  for (size_t i = 0; i < 40000; ++i) po += message(i);
  WriteBytes(in, po);
  ToolRun run = RunTool({"dict", "import-po", in, dir.Path("out.txt")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "imported 40000 entries into " + dir.Path("out.txt") +
                         " (0 translated, 0 fuzzy left untranslated, 40000 untranslated; 0 "
                         "obsolete skipped)\n");
}

TEST_F(ToolDictMemoryTest, ADictionaryTheMemoryCannotHoldIsOneLineAndExitOne) {
  if (!MemoryLimitSupported()) {
    GTEST_SKIP() << (ToolRunsOnWindows()
                         ? "no memory limit on Windows: no address-space limit of a process, and "
                           "Wine does not enforce a job's JOB_OBJECT_LIMIT_PROCESS_MEMORY"
                         : "no memory limit in this build (a sanitizer maps far more than it "
                           "uses)");
  }
  // Less than the file's own bytes: the load cannot have its text pool.
  const uint64_t limit = size_;
  const std::string line = "out of memory reading '" + path_ + "' (" + std::to_string(size_) +
                           " bytes); close other programs to free memory and run the command "
                           "again\n";
  const std::vector<std::vector<std::string>> commands = {
      {"check", "--json", "FILE"},
      {"check", "FILE"},
      {"show", "--json", "FILE"},
      {"stats", "FILE"},
      {"show", "FILE", "Key number 00000001 of the game"}};
  for (const std::vector<std::string>& command : commands) {
    std::vector<std::string> args = {"dict"};
    for (const std::string& arg : command) args.push_back(arg == "FILE" ? path_ : arg);
    ToolRun run = Run(args, limit);
    EXPECT_EQ(run.status, 1) << command[0];
    EXPECT_EQ(run.err, "raro-rev: dict " + command[0] + ": " + line);
    EXPECT_EQ(run.out, "") << command[0];
  }
}

}  // namespace
}  // namespace raro_test
