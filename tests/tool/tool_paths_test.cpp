// raro-rev with names outside ASCII: Chinese folders and files work for every command; on
// Windows, where the library takes ANSI names, a name that the ANSI code page cannot hold is
// refused before anything is written, while the commands that open files themselves still work.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/TestSupport.h"
#include "tests/tool/ToolRunner.h"

namespace fs = std::filesystem;

namespace raro_test {
namespace {

// 中文 资源 ("Chinese resources"), 提取 ("extracted"), 词典 ("dictionary"), 新 ("new").
constexpr char kChineseFolder[] = "\xE4\xB8\xAD\xE6\x96\x87 \xE8\xB5\x84\xE6\xBA\x90";
constexpr char kExtracted[] = "\xE6\x8F\x90\xE5\x8F\x96";
constexpr char kDictionary[] = "\xE8\xAF\x8D\xE5\x85\xB8";
constexpr char kNew[] = "\xE6\x96\xB0";
// 한 (Korean "one"): neither GBK nor the Western code pages hold it.
constexpr char kKoreanFolder[] = "\xED\x95\x9C";
// 取消 ("cancel") as the tool prints it.
constexpr char kCancelUtf8[] = "\xE5\x8F\x96\xE6\xB6\x88";

// The bytes of a file whose name the narrow strings of this system may not hold.
std::string ReadPath(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

// Every file under `root` (UTF-8 names relative to it) with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string name = fs::relative(entry.path(), root).u8string();
    files[name] = entry.is_regular_file() ? ReadPath(entry.path()) : "(folder)";
  }
  return files;
}

class ToolPathTest : public ::testing::Test {
 protected:
  // `relative` (UTF-8) inside the temporary folder, as the tool takes it.
  std::string In(const std::string& relative) const {
    return (dir_.root() / fs::u8path(relative)).make_preferred().u8string();
  }
  // A copy of the sample pack, its replacement files and its dictionary in folder `name`.
  std::string CopyExamples(const std::string& name) const {
    fs::copy(fs::u8path(ExamplesDir()), fs::u8path(In(name)), fs::copy_options::recursive);
    return In(name);
  }
  TempDir dir_;
};

TEST_F(ToolPathTest, ChinesePathsWorkForEveryCommand) {
  if (ToolRunsOnWindows() && ToolAnsiCodePage() != 936) {
    GTEST_SKIP() << "the ANSI code page is " << ToolAnsiCodePage()
                 << ", which cannot hold Chinese names (the library's names are ANSI; 936 can)";
  }
  std::string base = CopyExamples(kChineseFolder);
  std::string out = base + "/" + kNew;
  fs::create_directories(fs::u8path(out));
  fs::copy_file(fs::u8path(base + "/ui.dat"), fs::u8path(out + "/ui.dat"));

  ToolRun rebuild = RunTool({"rebuild", "--quiet", base + "/ui.idx", out + "/ui.dat", base, "ui",
                             out + "/ui.idx", out + "/ui.dat"});
  ASSERT_EQ(rebuild.status, 0) << rebuild.err;
  EXPECT_NE(rebuild.out.find("replaced:   11 (8 LZO, 3 raw)"), std::string::npos) << rebuild.out;
  ToolRun verify = RunTool({"verify", out + "/ui.idx", out + "/ui.dat", base, "ui"});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_NE(verify.out.find("11 equal to their replacement files"), std::string::npos);

  std::string extracted = base + "/" + kExtracted;
  ToolRun extract = RunTool({"extract", out + "/ui.idx", out + "/ui.dat", extracted, "ui"});
  EXPECT_EQ(extract.status, 0) << extract.err;
  EXPECT_EQ(ReadPath(fs::u8path(extracted + "/CHS/ui-00000001h")),
            ReadPath(fs::u8path(base + "/CHS/ui-00000001h")));
  EXPECT_EQ(RunTool({"list", "--json", out + "/ui.idx"}).status, 0);

  std::string dict = base + "/" + kDictionary + ".txt";
  fs::copy_file(fs::u8path(base + "/dict.txt"), fs::u8path(dict));
  ToolRun show = RunTool({"dict", "show", dict, "Cancel"});
  EXPECT_EQ(show.status, 0) << show.err;
  EXPECT_NE(show.out.find(kCancelUtf8), std::string::npos) << show.out;
  ToolRun add = RunTool({"dict", "add", dict, "OK", "OK", "--out", out + "/" + kDictionary + ".txt"});
  EXPECT_EQ(add.status, 0) << add.err;
  ToolRun compile = RunTool({"dict", "compile", dict, out + "/" + kDictionary + ".bin"});
  EXPECT_EQ(compile.status, 0) << compile.err;
  EXPECT_TRUE(fs::exists(fs::u8path(out + "/" + kDictionary + ".bin")));
}

TEST_F(ToolPathTest, ANameTheAnsiCodePageCannotHoldIsRefusedBeforeAnythingIsWritten) {
  if (!ToolRunsOnWindows()) {
    GTEST_SKIP() << "file names are bytes on this system: no code page refuses one";
  }
  std::string plain = CopyExamples("plain");
  std::string korean = CopyExamples(kKoreanFolder);
  ToolRun compiled = RunTool({"dict", "compile", plain + "/dict.txt", plain + "/dict.bin"});
  ASSERT_EQ(compiled.status, 0) << compiled.err;
  fs::copy_file(fs::u8path(plain + "/ui.dat"), fs::u8path(plain + "/new.dat"));

  const std::vector<std::vector<std::string>> refused = {
      {"rebuild", plain + "/ui.idx", plain + "/new.dat", plain, "ui", korean + "/new.idx",
       plain + "/new.dat"},
      {"rebuild", plain + "/ui.idx", plain + "/new.dat", korean, "ui", plain + "/new.idx",
       plain + "/new.dat"},
      {"rebuild", korean + "/ui.idx", plain + "/new.dat", plain, "ui", plain + "/new.idx",
       plain + "/new.dat"},
      {"dict", "show", korean + "/dict.txt"},
      {"dict", "add", plain + "/dict.txt", "OK", "OK", "--out", korean + "/new.txt"},
      {"dict", "compile", plain + "/dict.txt", korean + "/dict.bin"},
      {"dict", "decompile", plain + "/dict.bin", korean + "/new.txt"},
  };
  for (const std::vector<std::string>& args : refused) {
    SCOPED_TRACE(args[0] + " " + args[1] + " ... " + args.back());
    std::map<std::string, std::string> before = Snapshot(dir_.root());
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 1);
    std::vector<std::string> lines = SplitLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("the system's ANSI code page (code page " +
                            std::to_string(ToolAnsiCodePage()) + ")"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[0].find(korean), std::string::npos) << lines[0];
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(Snapshot(dir_.root()) == before);
  }

  // What the tool reads and writes itself goes through the wide calls, so the same folder works.
  EXPECT_EQ(RunTool({"list", korean + "/ui.idx"}).status, 0);
  EXPECT_EQ(RunTool({"verify", korean + "/ui.idx", korean + "/ui.dat"}).status, 0);
  ToolRun extract = RunTool({"extract", plain + "/ui.idx", plain + "/ui.dat", korean + "/x", "ui"});
  EXPECT_EQ(extract.status, 0) << extract.err;
  EXPECT_TRUE(fs::exists(fs::u8path(korean + "/x/CHS/ui-00000003h-un")));
}

}  // namespace
}  // namespace raro_test
