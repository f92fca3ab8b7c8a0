// The rebuild when the file system fails it part way: what stays written, what the index says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fileio/FileRegion.h"
#include "raro_rev/CompressCHS.h"
#include "pack/PackIndex.h"
#include "pack/RebuildMessages.h"
#include "tests/FileFaults.h"
#include "tests/PackFixture.h"
#include "tests/TestSupport.h"

namespace raro_test {
namespace {

using Call = FileFaults::Call;
using Fault = FileFaults::Fault;
using Calls = std::vector<std::pair<int32_t, int32_t>>;

std::string Line(const std::string& text) { return text + kLineEnd; }

TEST(FileFaultsTest, BreaksTheCallItIsToldTo) {
  TempDir dir;
  const std::string file = dir.Path("f.bin");
  WriteBytes(file, "0123456789");
  char buffer[10];
  {
    FileFaults faults;
    faults.Break(Call::kOpen, 2);
    EXPECT_EQ(ReadFileRegion(file.c_str(), nullptr, 0, 0, 0), 10u);
    EXPECT_EQ(ReadFileRegion(file.c_str(), nullptr, 0, 0, 0), kFileRegionFailed);
    EXPECT_EQ(ReadFileRegion(file.c_str(), buffer, 0, 0, 10), 10u);
    faults.Break(Call::kRead, 1, Fault::kShort);
    EXPECT_EQ(ReadFileRegion(file.c_str(), buffer, 0, 0, 10), 5u);
    faults.Break(Call::kWrite, 1, Fault::kTorn);
    EXPECT_EQ(WriteFileRegion(file.c_str(), "abcdefgh", 0, 0, 8, 0, kOpenAlways),
              kFileRegionFailed);
    EXPECT_EQ(faults.Count(Call::kOpen), 5);
  }
  EXPECT_EQ(ReadBytes(file), "abcd456789");  // the torn write left its first half
}

// A pack of two resources (one raw, one compressed) and an earlier index-out that must not be
// lost to a rebuild that fails before its own index is whole.
class RebuildFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBytes(Path("pack.dat"), "old data");
    entries_ = {PackIndexEntry{7, 8, 0, 0, 5}, PackIndexEntry{9, 10, 4 << 2 | 1, 1, 3}};
    index_ = MakeIndex(entries_, "tail");
    WriteBytes(Path("pack.idx"), index_);
    WriteBytes(ReplacementName(Path("work"), "ui", 0, 0), raw_);
    WriteBytes(ReplacementName(Path("work"), "ui", 1, 4 << 2), text_);
    WriteBytes(IndexOut(), kOldIndexOut);
  }

  std::string Path(const std::string& relative) const { return dir_.Path(relative); }
  std::string IndexOut() const { return Path("out/pack.idx"); }
  std::string DataOut() const { return Path("new/pack.dat"); }

  // Runs the rebuild into a fresh data file with `times` calls of `call` broken from the `nth`
  // on; what it printed, and its callbacks in *calls.
  std::string Run(Call call, int nth, Fault fault, Calls* calls, int times = 1) {
    std::filesystem::remove(DataOut());
    FileFaults faults;
    faults.Break(call, nth, fault, times);
    ProgressLog log;
    StdoutCapture capture;
    _0195_Compress_CHS_02(Path("pack.idx").c_str(), Path("pack.dat").c_str(), "ui",
                          Path("work").c_str(), IndexOut().c_str(), DataOut().c_str(),
                          &ProgressLog::Record);
    *calls = log.calls;
    return capture.Finish();
  }

  static constexpr char kOldIndexOut[] = "the index-out of an earlier round";
  TempDir dir_;
  std::vector<PackIndexEntry> entries_;
  std::string index_;
  const std::string raw_ = "raw resource bytes";
  const std::string text_ = SampleBytes(3000, 1);
};

TEST_F(RebuildFaultTest, FailedDataWriteKeepsWhatWasWrittenAndTheOldIndexOut) {
  struct Case {
    const char* name;
    Fault fault;
    bool second_resource_started;  // some of its bytes reached the file
  };
  const Case cases[] = {
      {"write fails", Fault::kFail, false},
      {"write fails half way", Fault::kTorn, true},
      {"write comes up short", Fault::kShort, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls calls;
    const std::string printed = Run(Call::kWrite, 2, c.fault, &calls);  // the second resource
    EXPECT_EQ(printed, Line("0") + Line(kMessageDataWriteFailed));
    EXPECT_EQ(calls, (Calls{{0, 2}}));
    const std::string data = ReadBytes(DataOut());
    EXPECT_EQ(data.substr(0, 8), std::string(8, '\0'));  // the base data's place, not written
    EXPECT_EQ(data.substr(8, raw_.size()), raw_);
    EXPECT_EQ(data.size() > 8 + raw_.size(), c.second_resource_started);
    EXPECT_EQ(ReadBytes(IndexOut()), kOldIndexOut);
  }
}

TEST_F(RebuildFaultTest, FailedIndexWriteLeavesTheDataAndNoFinalCallback) {
  struct Case {
    const char* name;
    Fault fault;
    size_t index_out_bytes;  // what the replaced index-out holds afterwards
  };
  const size_t half = index_.size() / 2;
  const Case cases[] = {
      {"index write fails", Fault::kFail, 0},
      {"index write fails half way", Fault::kTorn, half},
      {"index write comes up short", Fault::kShort, half},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls calls;
    const std::string printed = Run(Call::kWrite, 3, c.fault, &calls);  // after both resources
    EXPECT_EQ(printed, Line("0") + Line("1") + Line(kMessageIndexWriteFailed));
    EXPECT_EQ(calls, (Calls{{0, 2}, {1, 2}}));
    const std::string data = ReadBytes(DataOut());
    EXPECT_EQ(data.substr(8, raw_.size()), raw_);
    EXPECT_GT(data.size(), 8 + raw_.size());
    // Replaced: what stands there is the start of the new index, cut short.
    const std::string index_out = ReadBytes(IndexOut());
    EXPECT_EQ(index_out.size(), c.index_out_bytes);
    EXPECT_EQ(index_out.substr(0, 24), index_.substr(0, std::min<size_t>(24, index_out.size())));
  }
}

TEST_F(RebuildFaultTest, DataFolderThatCannotBeMadeFailsTheFirstWrite) {
  Calls calls;
  const std::string printed = Run(Call::kCreateDirectory, 1, Fault::kFail, &calls, 100);
  EXPECT_EQ(printed, Line(kMessageDataWriteFailed));
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(std::filesystem::exists(Path("new")));
  EXPECT_EQ(ReadBytes(IndexOut()), kOldIndexOut);
}

TEST_F(RebuildFaultTest, FailedReadAfterAGoodSizeQueryStopsTheRebuildBeforeTheIndex) {
  struct Case {
    const char* name;
    int nth;  // which read breaks: the index's is the first
    Fault fault;
    const char* printed_before;  // the entries done before it
  };
  const Case cases[] = {
      {"first replacement's read fails", 2, Fault::kFail, ""},
      {"first replacement's read comes up short", 2, Fault::kShort, ""},
      {"second replacement's read fails", 3, Fault::kFail, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calls calls;
    const std::string printed = Run(Call::kRead, c.nth, c.fault, &calls);
    const std::string before = c.printed_before[0] != '\0' ? Line(c.printed_before) : "";
    EXPECT_EQ(printed, before + Line(kMessageReplacementReadFailed));
    // No final callback, and the earlier index-out is left whole.
    EXPECT_EQ(calls, c.nth == 2 ? Calls{} : (Calls{{0, 2}}));
    EXPECT_EQ(ReadBytes(IndexOut()), kOldIndexOut);
  }
}

TEST_F(RebuildFaultTest, AReplacementThatIsThereButCannotBeOpenedIsNoReplacementHoweverBig) {
  // The compressed one sparse at 5 GiB: too big, were it opened.
  const std::string raw_name = ReplacementName(Path("work"), "ui", 0, 0);
  const std::string big_name = ReplacementName(Path("work"), "ui", 1, 4 << 2);
  std::filesystem::resize_file(big_name, 5ull << 30);
  for (const std::string& locked : {raw_name, big_name}) {
    SCOPED_TRACE(locked);
    std::filesystem::remove(DataOut());
    FileFaults faults;
    faults.LockAgainstOpens(locked);
    ProgressLog log;
    StdoutCapture capture;
    _0195_Compress_CHS_02(Path("pack.idx").c_str(), Path("pack.dat").c_str(), "ui",
                          Path("work").c_str(), IndexOut().c_str(), DataOut().c_str(),
                          &ProgressLog::Record);
    const std::string printed = capture.Finish();
    if (locked == big_name) {
      // The raw one is written; the big one is passed over.
      EXPECT_EQ(printed, Line("0") + Line("1"));
      std::vector<PackIndexEntry> out = ParseIndex(ReadBytes(IndexOut()));
      ASSERT_EQ(out.size(), 2u);
      EXPECT_EQ(out[1].size_flags, entries_[1].size_flags);
      EXPECT_EQ(out[1].place_lo, entries_[1].place_lo);
      EXPECT_EQ(ReadBytes(DataOut()).substr(8), raw_);
    } else {
      // The raw one is passed over, and the big one is too big.
      EXPECT_EQ(printed, Line("0") + Line(kMessageTooBig));
      EXPECT_EQ(log.calls, (Calls{{0, 2}}));
    }
  }
}

TEST_F(RebuildFaultTest, FailedIndexReadIsAnIndexThatCannotBeOpened) {
  Calls calls;
  const std::string printed = Run(Call::kRead, 1, Fault::kFail, &calls);
  EXPECT_EQ(printed.substr(0, strlen(kMessageOpenFailed)), kMessageOpenFailed);
  EXPECT_NE(printed.find("Press any key"), std::string::npos);
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(std::filesystem::exists(DataOut()));
  EXPECT_EQ(ReadBytes(IndexOut()), kOldIndexOut);
}

}  // namespace
}  // namespace raro_test
