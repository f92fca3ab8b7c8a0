// The dict commands on a large dictionary as processes held to a memory limit: each reading
// command within 3x the file's size plus 64 MiB, and a file the memory cannot hold refused in one
// line.
#include <gtest/gtest.h>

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
