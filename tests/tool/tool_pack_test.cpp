// raro-rev's pack commands as a process: list, extract, rebuild and verify on the sample pack and
// on packs that the test writes byte by byte and damages, plus the tool's error lines.
#include <gtest/gtest.h>
#include <lzo/lzo1x.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/PackFixture.h"
#include "tests/TestSupport.h"
#include "tests/tool/HandPack.h"
#include "tests/tool/ToolRunner.h"

namespace fs = std::filesystem;

namespace raro_test {
namespace {

bool HasLineContaining(const std::string& text, const std::string& piece) {
  for (const std::string& line : SplitLines(text)) {
    if (line.find(piece) != std::string::npos) return true;
  }
  return false;
}

class ToolPackTest : public ::testing::Test {
 protected:
  // A folder name with spaces: every path the tool is given has them.
  std::string Base() const { return dir_.Path("my pack"); }
  std::string Path(const std::string& relative) const { return Base() + "/" + relative; }

  std::string Sample(const std::string& name) const { return ExamplesDir() + "/" + name; }

  // Rebuilds into `data_out`, which starts as a copy of the base data.
  ToolRun RebuildOnCopy(const std::string& index_in, const std::string& base,
                        const std::string& root, const std::string& index_out,
                        const std::string& data_out, std::vector<std::string> extra = {}) {
    fs::create_directories(fs::path(data_out).parent_path());
    fs::copy_file(base, data_out, fs::copy_options::overwrite_existing);
    std::vector<std::string> args = {"rebuild", index_in,  data_out, root,
                                     "ui",      index_out, data_out};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunTool(args);
  }

  TempDir dir_;
};

TEST_F(ToolPackTest, ListsTheSamplePack) {
  ToolRun run = RunTool({"list", Sample("ui.idx")});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> lines = SplitLines(run.out);
  ASSERT_EQ(lines.size(), 14u);  // heading, 12 records, total
  EXPECT_NE(lines[1].find("00A10000  5F3C91A2  LZO"), std::string::npos) << lines[1];
  EXPECT_NE(lines[4].find("raw"), std::string::npos) << lines[4];
  EXPECT_EQ(lines[13].rfind("total: 12 records (9 LZO, 3 raw)", 0), 0u) << lines[13];

  ToolRun json = RunTool({"list", "--json", Sample("ui.idx")});
  ASSERT_EQ(json.status, 0) << json.err;
  nlohmann::json parsed = nlohmann::json::parse(json.out);
  EXPECT_EQ(parsed["entry_count"], 12);
  EXPECT_EQ(parsed["complete"], true);
  ASSERT_EQ(parsed["records"].size(), 12u);
  EXPECT_EQ(parsed["records"][4],
            nlohmann::json({{"entry", 4},
                            {"name_a", "00A10033"},
                            {"name_b", "77F0092C"},
                            {"kind", "LZO"},
                            {"flags", 3},
                            {"unpacked_size", 36},
                            {"data_offset", parsed["records"][4]["data_offset"]},
                            {"stored_size", parsed["records"][4]["stored_size"]}}))
      << json.out;
  EXPECT_EQ(parsed["total"]["lzo"], 9);
  EXPECT_EQ(parsed["total"]["raw"], 3);
}

// JSON escaping is the library's: quotes, backslashes, control bytes, and bytes that are no
// UTF-8 in the path all come out as valid JSON.
TEST_F(ToolPackTest, ListJsonEscapesTheIndexPath) {
  if (ToolRunsOnWindows()) GTEST_SKIP() << "Windows file names hold no quotes or control bytes";
  std::string odd = Path("q\"uo\\te\x01 \xC4\xE3.idx");
  WriteBytes(odd, ReadBytes(Sample("ui.idx")));
  ToolRun json = RunTool({"list", "--json", odd});
  ASSERT_EQ(json.status, 0) << json.err;
  nlohmann::json parsed = nlohmann::json::parse(json.out);
  std::string shown = parsed["index"];
  EXPECT_NE(shown.find("q\"uo\\te\x01 "), std::string::npos) << shown;
  EXPECT_NE(shown.find("\xEF\xBF\xBD"), std::string::npos) << shown;  // U+FFFD for the GBK
}

TEST_F(ToolPackTest, RebuildOfTheSampleVerifies) {
  ToolRun rebuild = RebuildOnCopy(Sample("ui.idx"), Sample("ui.dat"), ExamplesDir(),
                                  Path("out/ui.idx"), Path("out/ui.dat"), {"--quiet"});
  ASSERT_EQ(rebuild.status, 0) << rebuild.err;
  EXPECT_TRUE(HasLineContaining(rebuild.out, "replaced:   11 (8 LZO, 3 raw)")) << rebuild.out;
  EXPECT_TRUE(HasLineContaining(rebuild.out, "kept:       1")) << rebuild.out;
  // Not a terminal: plain progress lines, the last one at the end.
  EXPECT_TRUE(HasLineContaining(rebuild.err, "rebuild: 12/12 entries (100%)")) << rebuild.err;

  ToolRun verify =
      RunTool({"verify", Path("out/ui.idx"), Path("out/ui.dat"), ExamplesDir(), "ui"});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_TRUE(HasLineContaining(
      verify.out, "12 records, 12 sound, 11 equal to their replacement files, 1 without one"))
      << verify.out;
  EXPECT_TRUE(HasLineContaining(verify.out, "verify: passed"));
}

TEST_F(ToolPackTest, QuietKeepsTheEntryNumbersOffStandardOutput) {
  ToolRun loud = RebuildOnCopy(Sample("ui.idx"), Sample("ui.dat"), ExamplesDir(),
                               Path("a/ui.idx"), Path("a/ui.dat"));
  ToolRun quiet = RebuildOnCopy(Sample("ui.idx"), Sample("ui.dat"), ExamplesDir(),
                                Path("b/ui.idx"), Path("b/ui.dat"), {"--quiet"});
  ASSERT_EQ(loud.status, 0) << loud.err;
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  std::string numbers;
  for (int i = 0; i < 12; ++i) numbers += std::to_string(i) + "\n";
  EXPECT_EQ(loud.out.rfind(numbers, 0), 0u) << loud.out;
  EXPECT_EQ(quiet.out.rfind("rebuilt 12 entries", 0), 0u) << quiet.out;
  EXPECT_EQ(ReadBytes(Path("a/ui.idx")), ReadBytes(Path("b/ui.idx")));
}

// Extract, rebuild from what was extracted, verify, extract again: the same resources.
TEST_F(ToolPackTest, ExtractRebuildVerifyKeepsEveryResource) {
  ToolRun extract = RunTool({"extract", Sample("ui.idx"), Sample("ui.dat"), Path("first"), "ui"});
  ASSERT_EQ(extract.status, 0) << extract.err;
  EXPECT_EQ(extract.out, "extracted 12 of 12 resources into '" +
                             AsToolPrintsIt(Path("first") + "\\CHS") + "'\n");
  EXPECT_EQ(ReadBytes(Path("first/CHS/ui-00000000h")), "New Game\nLoad Game\nOptions\nExit Game\n");
  EXPECT_TRUE(FileExists(Path("first/CHS/ui-00000003h-un")));

  ToolRun rebuild = RebuildOnCopy(Sample("ui.idx"), Sample("ui.dat"), Path("first"),
                                  Path("new/ui.idx"), Path("new/ui.dat"), {"--quiet"});
  ASSERT_EQ(rebuild.status, 0) << rebuild.err;
  ToolRun verify = RunTool({"verify", Path("new/ui.idx"), Path("new/ui.dat"), Path("first"), "ui"});
  EXPECT_EQ(verify.status, 0) << verify.out;
  EXPECT_TRUE(HasLineContaining(verify.out, "12 equal to their replacement files, 0 without one"));

  ASSERT_EQ(RunTool({"extract", Path("new/ui.idx"), Path("new/ui.dat"), Path("second"), "ui"}).status,
            0);
  for (const auto& file : fs::directory_iterator(Path("first/CHS"))) {
    std::string name = file.path().filename().string();
    EXPECT_EQ(ReadBytes(Path("second/CHS/" + name)), ReadBytes(file.path().string())) << name;
  }
}

TEST_F(ToolPackTest, ExtractOnlyWritesTheEntriesAsked) {
  ToolRun run = RunTool(
      {"extract", Sample("ui.idx"), Sample("ui.dat"), Path("x"), "ui", "--only", "1,10"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> names;
  for (const auto& file : fs::directory_iterator(Path("x/CHS"))) {
    names.push_back(file.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"ui-00000001h", "ui-0000000Ah-un"}));

  // An entry past the records is refused before anything is written; one named twice is one.
  ToolRun beyond = RunTool(
      {"extract", Sample("ui.idx"), Sample("ui.dat"), Path("y"), "ui", "--only", "2,40"});
  EXPECT_EQ(beyond.status, 1);
  EXPECT_TRUE(HasLineContaining(beyond.err, "--only names entry 40, but"));
  EXPECT_TRUE(HasLineContaining(beyond.err, "holds 12 records; nothing was written"));
  EXPECT_FALSE(fs::exists(Path("y")));
  ToolRun twice = RunTool(
      {"extract", Sample("ui.idx"), Sample("ui.dat"), Path("z"), "ui", "--only", "3,3"});
  EXPECT_EQ(twice.status, 0) << twice.err;
  EXPECT_TRUE(HasLineContaining(twice.out, "extracted 1 of 1 resource into"));
  EXPECT_EQ(RunTool({"extract", Sample("ui.idx"), Sample("ui.dat"), Path("z"), "ui", "--only", ""})
                .status,
            2);
}

// A pack made and damaged outside the library.
class HandPackTest : public ToolPackTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(lzo_init(), LZO_E_OK);
    resources_ = HandResources();
    pack_ = MakeHandPack(resources_);
    WriteBytes(Path("hand.idx"), pack_.index);
    WriteBytes(Path("hand.dat"), pack_.data);
  }
  std::vector<HandResource> resources_;
  HandPack pack_;
};

TEST_F(HandPackTest, SoundPackIsListedExtractedAndVerified) {
  ToolRun list = RunTool({"list", Path("hand.idx")});
  ASSERT_EQ(list.status, 0) << list.err;
  std::vector<std::string> lines = SplitLines(list.out);
  ASSERT_EQ(lines.size(), resources_.size() + 2);
  EXPECT_NE(lines[3].find("00001002  BEEF0002  LZO       2        2000"), std::string::npos)
      << lines[3];

  ToolRun extract = RunTool({"extract", Path("hand.idx"), Path("hand.dat"), Path("root"), "ui"});
  ASSERT_EQ(extract.status, 0) << extract.err;
  for (uint32_t i = 0; i < resources_.size(); ++i) {
    uint32_t size_flags = resources_[i].raw ? 0 : 4;
    EXPECT_EQ(ReadBytes(ReplacementName(Path("root"), "ui", i, size_flags)), resources_[i].bytes)
        << i;
  }
  ToolRun verify = RunTool({"verify", Path("hand.idx"), Path("hand.dat"), Path("root"), "ui"});
  EXPECT_EQ(verify.status, 0) << verify.out;
}

struct Damage {
  const char* name;
  uint32_t entry;
  // Changes the pack's files; what the tool must say of the entry.
  void (*apply)(HandPack& pack, const std::vector<HandResource>& resources, uint32_t entry);
  const char* problem;
};

void CutData(HandPack& pack, const std::vector<HandResource>&, uint32_t entry) {
  pack.data.resize(pack.offsets[entry] + pack.stored[entry] - 1);
}

void ScrambleStream(HandPack& pack, const std::vector<HandResource>&, uint32_t entry) {
  for (uint32_t k = 0; k < pack.stored[entry]; k += 3) pack.data[pack.offsets[entry] + k] ^= 0x5A;
}

void ClaimLargerUnpackedSize(HandPack& pack, const std::vector<HandResource>& resources,
                             uint32_t entry) {
  uint32_t size_flags = static_cast<uint32_t>(resources[entry].bytes.size() + 10) << 2;
  std::string word;
  PutLe32(&word, size_flags);
  pack.index.replace(24 + 20 * entry + 8, 4, word);
}

TEST_F(HandPackTest, DamagedEntriesAreReportedAndSkipped) {
  const Damage damages[] = {
      {"data cut short", 5, CutData, "lies outside the data file"},
      {"stream scrambled", 2, ScrambleStream, "LZO"},
      {"unpacked size too large", 3, ClaimLargerUnpackedSize, "expands to 800 bytes, not its"},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    HandPack pack = pack_;
    d.apply(pack, resources_, d.entry);
    TempDir dir;
    WriteBytes(dir.Path("d.idx"), pack.index);
    WriteBytes(dir.Path("d.dat"), pack.data);

    ToolRun extract = RunTool({"extract", dir.Path("d.idx"), dir.Path("d.dat"), dir.Path("r"), "ui"});
    EXPECT_EQ(extract.status, 1);
    std::vector<std::string> errors = SplitLines(extract.err);
    ASSERT_EQ(errors.size(), 1u) << extract.err;
    EXPECT_EQ(errors[0].rfind("raro-rev: extract: entry " + std::to_string(d.entry) + ": ", 0), 0u)
        << errors[0];
    EXPECT_NE(errors[0].find(d.problem), std::string::npos) << errors[0];
    EXPECT_TRUE(HasLineContaining(extract.out, "extracted 5 of 6 resources"));
    for (uint32_t i = 0; i < resources_.size(); ++i) {
      uint32_t size_flags = resources_[i].raw ? 0 : 4;
      EXPECT_EQ(FileExists(ReplacementName(dir.Path("r"), "ui", i, size_flags)), i != d.entry) << i;
    }

    ToolRun verify = RunTool({"verify", dir.Path("d.idx"), dir.Path("d.dat")});
    EXPECT_EQ(verify.status, 1);
    std::vector<std::string> lines = SplitLines(verify.out);
    ASSERT_EQ(lines.size(), 4u) << verify.out;
    EXPECT_EQ(lines[0].rfind("entry " + std::to_string(d.entry) + ": ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "verify: 6 records, 5 sound");
    EXPECT_EQ(lines[2].rfind("verify: unreferenced: ", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "verify: FAILED, 1 problem");
    EXPECT_EQ(verify.err, "raro-rev: verify: '" + dir.Path("d.idx") + "' with '" +
                              dir.Path("d.dat") +
                              "' has 1 problem (each on a line of standard output)\n");
  }
}

TEST_F(HandPackTest, RebuildMendsADamagedEntryFromItsReplacement) {
  HandPack pack = pack_;
  ScrambleStream(pack, resources_, 2);
  WriteBytes(Path("hand.dat"), pack.data);
  ASSERT_EQ(RunTool({"extract", Path("hand.idx"), Path("hand.dat"), Path("root"), "ui"}).status, 1);
  WriteBytes(ReplacementName(Path("root"), "ui", 2, 4), resources_[2].bytes);

  ToolRun rebuild = RebuildOnCopy(Path("hand.idx"), Path("hand.dat"), Path("root"),
                                  Path("new.idx"), Path("new.dat"), {"--quiet"});
  ASSERT_EQ(rebuild.status, 0) << rebuild.err;
  ToolRun verify = RunTool({"verify", Path("new.idx"), Path("new.dat"), Path("root"), "ui"});
  EXPECT_EQ(verify.status, 0) << verify.out;
}

TEST_F(HandPackTest, CutShortIndexIsReportedAndRefused) {
  std::string cut = pack_.index.substr(0, pack_.index.size() - 20);
  WriteBytes(Path("cut.idx"), cut);

  ToolRun list = RunTool({"list", Path("cut.idx")});
  EXPECT_EQ(list.status, 1);
  EXPECT_EQ(SplitLines(list.out).size(), resources_.size() + 1);  // the 5 records it holds
  EXPECT_TRUE(HasLineContaining(list.err, "promises 6 records but holds only 5"));

  fs::create_directories(Path("root/CHS"));
  ToolRun rebuild = RebuildOnCopy(Path("cut.idx"), Path("hand.dat"), Path("root"),
                                  Path("never.idx"), Path("new.dat"));
  EXPECT_EQ(rebuild.status, 1);
  EXPECT_EQ(rebuild.err, "raro-rev: rebuild: '" + Path("cut.idx") +
                             "' promises 6 records but holds only 5 (it is cut short); a "
                             "rebuild needs every record\n");
  EXPECT_FALSE(FileExists(Path("never.idx")));
}

TEST_F(ToolPackTest, ReplacementTooLargeForARecordIsRefusedBeforeTheCall) {
  // A sparse file one byte over the 30-bit size: refused by its size alone, nothing read.
  MakeSparseFile(Path("root/CHS/ui-00000004h"), 0x40000000);
  ToolRun run = RebuildOnCopy(Sample("ui.idx"), Sample("ui.dat"), Path("root"),
                              Path("o/ui.idx"), Path("o/ui.dat"), {"--quiet"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "raro-rev: rebuild: entry 4 ('" +
                         AsToolPrintsIt(Path("root") + "\\CHS\\ui-00000004h") +
                         "'): the replacement file is 1073741824 bytes (1.0 GiB); a resource "
                         "holds at most 1073741823 bytes; nothing was written\n");
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(FileExists(Path("o/ui.idx")));
  EXPECT_EQ(ReadBytes(Path("o/ui.dat")), ReadBytes(Sample("ui.dat")));
}

TEST_F(ToolPackTest, EmptyReplacementOfACompressedResourceBecomesAnEmptyResource) {
  fs::create_directories(Path("root/CHS"));
  WriteBytes(Path("root/CHS/ui-00000000h"), "");
  ToolRun run = RebuildOnCopy(Sample("ui.idx"), Sample("ui.dat"), Path("root"),
                              Path("o/ui.idx"), Path("o/ui.dat"), {"--quiet"});
  EXPECT_EQ(run.status, 0) << run.err;
  // The record now reads as raw (unpacked size 0) with no bytes: extracting it gives nothing.
  ToolRun extract =
      RunTool({"extract", Path("o/ui.idx"), Path("o/ui.dat"), Path("back"), "ui", "--only", "0"});
  EXPECT_EQ(extract.status, 0) << extract.err;
  EXPECT_TRUE(FileExists(Path("back/CHS/ui-00000000h-un")));
  EXPECT_EQ(ReadBytes(Path("back/CHS/ui-00000000h-un")), "");
}

struct BadCall {
  std::vector<std::string> args;  // "@" stands for the temporary folder, "$" for examples/
  int status;
  const char* message;
};

TEST_F(ToolPackTest, BadCallsGiveOneClearLine) {
  WriteBytes(Path("short.idx"), "tiny");
  const BadCall calls[] = {
      {{"list", "@/missing.idx"}, 1, "list: '@/missing.idx' does not exist"},
      {{"list", "@/short.idx"}, 1, "is no pack index: 4 bytes, shorter than the 24-byte head"},
      {{"list", "@"}, 1, "'@' is not a file"},
      {{"extract", "$/ui.idx", "@/missing.dat", "@/r", "ui"}, 1, "'@/missing.dat' does not exist"},
      {{"verify", "@/missing.idx", "$/ui.dat"}, 1, "'@/missing.idx' does not exist"},
      {{"rebuild", "@/missing.idx", "$/ui.dat", "$", "ui", "@/o.idx", "@/o.dat"}, 1,
       "rebuild: '@/missing.idx' does not exist"},
      {{"rebuild", "$/ui.idx", "@/missing.dat", "$", "ui", "@/o.idx", "@/o.dat"}, 1,
       "rebuild: '@/missing.dat' does not exist"},
      {{"rebuild", "--module", "@/nowhere/Raro_REV.so", "$/ui.idx", "$/ui.dat", "$", "ui",
        "@/o.idx", "@/o.dat"},
       1, "rebuild: cannot load the module '@/nowhere/Raro_REV.so'"},
      {{"rebuild", "--module", "$/ui.idx", "$/ui.idx", "$/ui.dat", "$", "ui", "@/o.idx",
        "@/o.dat"},
       1, "rebuild: cannot load the module '$/ui.idx'"},
      {{"extract", "$/ui.idx", "$/ui.dat", "@/r", "ui", "--force", "--skip-existing"}, 2,
       "--skip-existing excludes --force"},
      {{"list"}, 2, "INDEX is required (see 'raro-rev list --help')"},
      {{"frobnicate"}, 2, "unknown command 'frobnicate' (see 'raro-rev --help')"},
      {{"dict", "shw", "x"}, 2, "unknown command 'shw' (see 'raro-rev dict --help')"},
      {{}, 2, "A subcommand is required"},
      {{"extract", "a", "b", "c", "d", "--only", "x"}, 2, "--only"},
      {{"verify", "a", "b", "root-without-prefix"}, 2, "PREFIX"},
      {{"list", "a", "b"}, 2, "see 'raro-rev list --help'"},
  };
  for (const BadCall& call : calls) {
    auto expand = [&](std::string s) {
      for (size_t at; (at = s.find('@')) != std::string::npos;) s.replace(at, 1, Base());
      for (size_t at; (at = s.find('$')) != std::string::npos;) s.replace(at, 1, ExamplesDir());
      return s;
    };
    std::vector<std::string> args;
    for (const std::string& a : call.args) args.push_back(expand(a));
    std::string message = expand(call.message);
    SCOPED_TRACE(call.args.empty() ? std::string("(none)") : args[0] + " " + message);
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, call.status) << run.err;
    std::vector<std::string> lines = SplitLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_EQ(lines[0].rfind("raro-rev: ", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(message), std::string::npos) << lines[0];
    EXPECT_FALSE(FileExists(Path("o.idx")));
  }
}

TEST_F(ToolPackTest, VersionIsOneLine) {
  ToolRun run = RunTool({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out.rfind("raro-rev ", 0), 0u) << run.out;
  EXPECT_EQ(SplitLines(run.out).size(), 1u) << run.out;
  EXPECT_EQ(run.err, "");
}

TEST_F(ToolPackTest, HelpOfEverySubcommandSucceeds) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--help"}, {"rebuild", "--help"}, {"list", "--help"},
        {"extract", "--help"}, {"verify", "--help"}, {"compact", "--help"}, {"dict", "--help"},
        {"dict", "show", "--help"}, {"dict", "add", "--help"}, {"dict", "compile", "--help"},
        {"dict", "decompile", "--help"}, {"dict", "match", "--help"}}) {
    ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 0) << args[0];
    EXPECT_NE(run.out.find("Usage: raro-rev"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
}  // namespace raro_test
