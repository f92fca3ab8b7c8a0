// raro-rev rebuild and verify take only inputs that belong together: a replacement that cannot be
// read stops the rebuild, an index and a data file of different rounds are refused, files named
// almost like replacements are listed, and every name is read as the library reads it. The
// packs are written by the test (HandPack), not by the library.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "pack/PackIndex.h"
#include "tests/PackFixture.h"
#include "tests/TestSupport.h"
#include "tests/tool/FolderSnapshot.h"
#include "tests/tool/HandPack.h"
#include "tests/tool/ToolRunner.h"

namespace fs = std::filesystem;

namespace raro_test {
namespace {

bool Contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// A translator's folder: a pack of twelve resources (pack.idx, pack.dat), the data file a
// rebuild writes into (data.dat, a copy), and translations of entries 0 (LZO), 1 (raw) and 11
// (LZO) in work/CHS.
struct Round {
  std::string base;
  std::vector<HandResource> resources;
  HandPack pack;

  explicit Round(const std::string& folder) : base(folder) {
    resources = TwelveHandResources();
    pack = MakeHandPack(resources);
    WriteBytes(Path("pack.idx"), pack.index);
    WriteBytes(Path("pack.dat"), pack.data);
    WriteBytes(Path("data.dat"), pack.data);
    for (uint32_t i : {0u, 1u, 11u}) WriteBytes(Translation(i), Translated(i));
  }
  std::string Path(const std::string& relative) const { return base + "/" + relative; }
  std::string Translation(uint32_t i) const {
    return ReplacementName(Path("work"), "ui", i, NameFlags(resources[i]));
  }
  // A name below work/ that the tool composes ("CHS\\ui-00000000h") as it prints it.
  std::string Printed(const std::string& composed) const {
    return AsToolPrintsIt(Path("work") + "\\" + composed);
  }
  std::vector<std::string> Rebuild(const std::string& index_in = "pack.idx",
                                   const std::string& base_data = "data.dat",
                                   const std::string& index_out = "new.idx",
                                   const std::string& data_out = "data.dat") const {
    return {"rebuild", "--quiet",      Path(index_in), Path(base_data), Path("work"), "ui",
            Path(index_out), Path(data_out)};
  }
  static std::string Translated(uint32_t i) { return SampleBytes(300 + 50 * i, 100 + i); }
};

// The module whose first replacement-file read fails, built beside the gate module.
std::string ReadFaultModulePath() {
  fs::path gate = fs::u8path(GateModulePath());
  return (gate.parent_path() / ("raro_read_fault_module" + gate.extension().u8string())).u8string();
}

TEST(ToolInputsTest, AReplacementThatCannotBeReadStopsTheRebuildWithNothingWritten) {
  TempDir dir;
  Round round(dir.Path("my pack"));
  FolderSnapshot before = SnapshotFolder(round.base);
  std::vector<std::string> args = round.Rebuild();
  args.insert(args.begin() + 1, {"--module", ReadFaultModulePath()});
  ToolRun run = RunTool(args);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_TRUE(Contains(run.err, "raro-rev: rebuild refused: entry 0 ('" +
                                    round.Printed("CHS\\ui-00000000h") +
                                    "'): its replacement file is there but could not be read "
                                    "in full (an I/O error)"))
      << run.err;
  EXPECT_FALSE(FileExists(round.Path("new.idx")));
  EXPECT_EQ(SnapshotDifference(before, SnapshotFolder(round.base)), "");
}

}  // namespace
}  // namespace raro_test
