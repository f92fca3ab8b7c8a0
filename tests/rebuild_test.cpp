// The pack rebuild end to end, in process: records, streams, callbacks and console output.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include "raro_rev/CompressCHS.h"
#include "pack/PackIndex.h"
#include "pack/RebuildMessages.h"
#include "tests/PackFixture.h"
#include "tests/TestSupport.h"

// AddressSanitizer and ThreadSanitizer reserve more address space than a memory limit lets a
// process have.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RARO_UNDER_SHADOW_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
// The feature test sits in an #if of its own because a preprocessor that doesn't know
// __has_feature could not parse the call, even behind a defined() check on the same line.
#define RARO_UNDER_SHADOW_SANITIZER 1
#endif
#endif

namespace raro_test {
namespace {

using Calls = std::vector<std::pair<int32_t, int32_t>>;

// What one run leaves for a test to compare. The printed text and the callbacks are recorded
// apart, so this pair can't show how the two were interleaved; PrintCallback serves the test that
// needs that.
struct RebuildRun {
  std::string printed;
  Calls calls;
};

// Ends the last line with kLineEnd too, as the rebuild does, so the result can be compared with
// the whole captured output. An empty list gives an empty string.
std::string Lines(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + kLineEnd;
  return all;
}

std::string NumberLines(uint32_t count) {
  std::vector<std::string> lines;
  for (uint32_t i = 0; i < count; ++i) lines.push_back(std::to_string(i));
  return Lines(lines);
}

// Callbacks carry the entry's position and the total, and one more with both equal marks the end.
// A count of 2 gives {0,2}, {1,2} and, if finished, {2,2}; a rebuild that stops early must lack
// that last one.
Calls ProgressCalls(int32_t count, bool finished) {
  Calls calls;
  for (int32_t i = 0; i < count; ++i) calls.emplace_back(i, count);
  if (finished) calls.emplace_back(count, count);
  return calls;
}

// size_flags holds the unpacked size above two flag bits, so 500 << 2 | 3 is size 500 with flags
// 3. An unpacked size of 0 marks a raw resource, whatever the flag bits. The second name field is
// the complement of the first, so mixing up the two would show.
PackIndexEntry Record(uint32_t name, uint32_t size_flags, uint32_t offset = 0,
                      uint32_t stored = 0) {
  PackIndexEntry entry{name, ~name, size_flags, 0, 0};
  SetPlace(&entry, offset, stored);
  return entry;
}


// Gives each test a temporary folder with separate places for the inputs, the replacements and the
// two outputs. Nothing is created up front: a test writes the base data, index and replacements it
// needs and then calls Run().
class RebuildTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& relative) const { return dir_.Path(relative); }
  std::string Root() const { return Path("work"); }
  std::string IndexIn() const { return Path("in/pack.idx"); }
  std::string Base() const { return Path("in/pack.dat"); }
  // The index and the data go to different folders, neither of which the fixture makes, so a
  // successful run also shows that the rebuild creates both.
  std::string IndexOut() const { return Path("out/idx/pack.idx"); }
  std::string DataOut() const { return Path("out/data/pack.dat"); }

  // The name depends on size_flags only through whether the unpacked size is 0, which adds "-un".
  // Pass a value of the same kind as the entry's, or the rebuild will look for another name and
  // treat the entry as having no replacement.
  void PutReplacement(uint32_t i, uint32_t size_flags, const std::string& bytes,
                      const std::string& prefix = "ui") {
    WriteBytes(ReplacementName(Root(), prefix, i, size_flags), bytes);
  }

  // An empty argument stands for the fixture's own path, so an empty path can't be handed to the
  // rebuild through this method. Tests of empty or null paths call the function directly.
  RebuildRun Run(const std::string& prefix = "ui", std::string data_out = "",
                 std::string index_out = "", std::string base = "") {
    if (data_out.empty()) data_out = DataOut();
    if (index_out.empty()) index_out = IndexOut();
    if (base.empty()) base = Base();
    RebuildRun run;
    ProgressLog log;
    StdoutCapture capture;
    _0195_Compress_CHS_02(IndexIn().c_str(), base.c_str(), prefix.c_str(), Root().c_str(),
                          index_out.c_str(), data_out.c_str(), &ProgressLog::Record);
    // The capture ends before the results go back to the test, so that no assertion runs while
    // output is still being collected.
    run.printed = capture.Finish();
    run.calls = log.calls;
    return run;
  }

  TempDir dir_;
};

// Seven entries cover compressed and raw resources, with a replacement, an empty one and none. The
// checks follow one running offset through the data file, so a wrong stored size in one record
// also shows up as a wrong offset in the next.
TEST_F(RebuildTest, ReplacesCompressedAndRawResourcesAtARunningOffset) {
  // Only the length of the base data counts here: it is the offset of the first new resource. Its
  // bytes differ from those in the data file, so copying them over would be noticed.
  const std::string base_bytes(1000, 'B');
  WriteBytes(Base(), base_bytes);
  // Bytes already in the data file, before and beyond where the new resources go.
  const std::string old_data = std::string(1200, 'D') + std::string(9000, 'E');
  // The file is 10200 bytes long. The replacements hold 5000 + 777 + 64 = 5841 bytes before
  // compression, so from offset 1000 they end far short of its end and leave old bytes behind them
  // to check.
  WriteBytes(DataOut(), old_data);

  // The old sizes, offsets and stored sizes differ from what the replacements will need, so a
  // field that was not updated can't match by chance. For entries 2 and 3 the same values must
  // survive.
  std::vector<PackIndexEntry> in = {
      Record(0x10, 500 << 2 | 3, 7, 70),  // compressed, flags 3, replaced
      Record(0x11, 0, 8, 80),             // raw, replaced
      Record(0x12, 600 << 2 | 1, 9, 90),  // compressed, no replacement file
      Record(0x13, 2, 10, 100),           // raw (flag bits only), no replacement file
      Record(0x14, 40 << 2 | 2, 11, 1),   // compressed, empty replacement
      Record(0x15, 1, 12, 2),             // raw (flag bits only), empty replacement
      Record(0x16, 9 << 2, 13, 3),        // compressed, replaced
  };
  const std::string tail = "carried through";
  WriteBytes(IndexIn(), MakeIndex(in, tail));
  const std::string r0 = SampleBytes(5000, 1), r1 = SampleBytes(777, 2), r6 = SampleBytes(64, 6);
  PutReplacement(0, in[0].size_flags, r0);
  PutReplacement(1, in[1].size_flags, r1);
  PutReplacement(4, in[4].size_flags, "");
  PutReplacement(5, in[5].size_flags, "");
  PutReplacement(6, in[6].size_flags, r6);

  RebuildRun run = Run();

  // Entries that are passed over or have an empty replacement are numbered and reported like the
  // others.
  EXPECT_EQ(run.printed, NumberLines(7));
  EXPECT_EQ(run.calls, ProgressCalls(7, true));
  const std::string index_out = ReadBytes(IndexOut());
  // Records are changed in place, so the length must stay the same. This is an ASSERT because the
  // tail check below subtracts from the size and would wrap around on a shorter file.
  ASSERT_EQ(index_out.size(), MakeIndex(in, tail).size());
  EXPECT_EQ(index_out.substr(0, 20), std::string(20, 'H'));
  EXPECT_EQ(index_out.substr(index_out.size() - tail.size()), tail);
  std::vector<PackIndexEntry> out = ParseIndex(index_out);
  const std::string data = ReadBytes(DataOut());

  // Resources are packed from the end of the base data without gaps, so the expected offset starts
  // at 1000 and moves on by each stored size.
  uint32_t offset = static_cast<uint32_t>(base_bytes.size());
  // Must be called in entry order, since every call moves `offset` past the resource it checked.
  // Entries without a replacement take no room in the data file and are left out.
  auto expect_resource = [&](uint32_t k, const std::string& replacement, bool raw) {
    SCOPED_TRACE("entry " + std::to_string(k));
    EXPECT_EQ(out[k].name_a, in[k].name_a);
    EXPECT_EQ(out[k].name_b, in[k].name_b);
    EXPECT_EQ(DataOffset(out[k]), offset);
    const std::string stored = data.substr(offset, StoredSize(out[k]));
    if (raw) {
      EXPECT_TRUE(IsRawResource(out[k].size_flags));
      EXPECT_EQ(stored, replacement);
    } else {
      // The new unpacked size goes above the old flag bits: entry 0 changes from 500 << 2 | 3 to
      // 5000 << 2 | 3, which is 20003.
      EXPECT_EQ(out[k].size_flags, static_cast<uint32_t>(replacement.size()) << 2 |
                                       FlagBits(in[k].size_flags));
      EXPECT_EQ(Decompress(stored, static_cast<uint32_t>(replacement.size())), replacement);
    }
    offset += StoredSize(out[k]);
  };
  expect_resource(0, r0, false);
  expect_resource(1, r1, true);
  // A raw resource keeps 0 as its unpacked size, because that is what marks it as raw. Its real
  // length, 777, is found only in the stored size.
  EXPECT_EQ(out[1].size_flags, 0u);
  // An empty resource has unpacked size 0, which reads as raw: it takes no bytes, keeps its flags.
  expect_resource(4, "", true);
  EXPECT_EQ(out[4].size_flags, 2u);
  EXPECT_EQ(StoredSize(out[4]), 0u);
  expect_resource(5, "", true);
  EXPECT_EQ(out[5].size_flags, 0u);  // a raw resource loses its flag bits
  EXPECT_EQ(StoredSize(out[5]), 0u);
  expect_resource(6, r6, false);
  EXPECT_LT(StoredSize(out[0]), r0.size());

  // Entries without a replacement keep their records whole.
  for (uint32_t k : {2u, 3u}) {
    // The place fields still hold the old offset and stored size, 9 and 90 for entry 2, so these
    // records go on pointing at the resource's earlier place.
    EXPECT_EQ(out[k].size_flags, in[k].size_flags);
    EXPECT_EQ(out[k].place_hi, in[k].place_hi);
    EXPECT_EQ(out[k].place_lo, in[k].place_lo);
  }
  // Nothing before the start offset or behind the last resource was touched.
  ASSERT_EQ(data.size(), old_data.size());
  EXPECT_EQ(data.substr(0, 1000), old_data.substr(0, 1000));
  // After the last expect_resource call `offset` is the end of entry 6, so this compares the rest
  // of the old file. A rebuild that truncated the data file would already fail the size check
  // above.
  EXPECT_EQ(data.substr(offset), old_data.substr(offset));
}

TEST_F(RebuildTest, EmptyIndexIsCopiedWithItsTail) {
  WriteBytes(Base(), "");
  const std::string index = MakeIndex({}, "tail bytes");
  WriteBytes(IndexIn(), index);
  RebuildRun run = Run();
  EXPECT_EQ(run.printed, "");
  // With no entries the closing callback is the only one, and its position and total are both 0.
  EXPECT_EQ(run.calls, (Calls{{0, 0}}));
  EXPECT_EQ(ReadBytes(IndexOut()), index);
}

TEST_F(RebuildTest, NoReplacementFilesLeavesDataAloneAndCopiesTheIndex) {
  WriteBytes(Base(), "base");
  const std::string index = MakeIndex({Record(1, 4 << 2), Record(2, 0), Record(3, 8 << 2 | 1)});
  WriteBytes(IndexIn(), index);
  RebuildRun run = Run();
  EXPECT_EQ(run.printed, NumberLines(3));
  EXPECT_EQ(run.calls, ProgressCalls(3, true));
  // The data file is created only when there is a resource to write, so a run without replacements
  // must not leave an empty one behind.
  EXPECT_FALSE(FileExists(DataOut()));
  EXPECT_EQ(ReadBytes(IndexOut()), index);
}

// Base data and data-out may be one file, unlike the pairs refused in
// OneFileInTwoRolesIsRefusedBeforeAnythingIsWritten. The start offset is the old length, 18, so
// "first" goes to 18 and "second" to 18 + 5 = 23.
TEST_F(RebuildTest, BaseAndDataOutTheSameFileAppends) {
  const std::string old_data = "existing resources";
  WriteBytes(Base(), old_data);
  WriteBytes(IndexIn(), MakeIndex({Record(1, 0), Record(2, 0)}));
  PutReplacement(0, 0, "first");
  PutReplacement(1, 0, "second");
  Run("ui", Base());
  EXPECT_EQ(ReadBytes(Base()), old_data + "first" + "second");
  std::vector<PackIndexEntry> out = ParseIndex(ReadBytes(IndexOut()));
  EXPECT_EQ(DataOffset(out[0]), old_data.size());
  EXPECT_EQ(DataOffset(out[1]), old_data.size() + 5);
}

TEST_F(RebuildTest, FileNamesUseThePositionInUppercaseHex) {
  WriteBytes(Base(), "");
  // The records share one name value, so only the position can tell their files apart. Positions
  // 255 and 26 are FF and 1A in hex, whose letters would miss the file on a case-sensitive file
  // system if written in lower case.
  std::vector<PackIndexEntry> in(256, Record(7, 0));
  in[255] = Record(7, 3 << 2);
  in[26] = Record(7, 0);
  WriteBytes(IndexIn(), MakeIndex(in));
  // The two names are spelled out instead of taken from ReplacementName, so the format is checked
  // against fixed text and not against the helper.
  WriteBytes(Root() + "/CHS/ui-000000FFh", "abc");
  WriteBytes(Root() + "/CHS/ui-0000001Ah-un", "raw");
  Run();
  std::vector<PackIndexEntry> out = ParseIndex(ReadBytes(IndexOut()));
  EXPECT_EQ(out[255].size_flags, 3u << 2);
  EXPECT_EQ(StoredSize(out[26]), 3u);
  const std::string data = ReadBytes(DataOut());
  EXPECT_EQ(data.substr(DataOffset(out[26]), 3), "raw");
  EXPECT_EQ(Decompress(data.substr(DataOffset(out[255]), StoredSize(out[255])), 3), "abc");
}

TEST_F(RebuildTest, RefusalsPrintWhyAndWriteNothing) {
  // With the prefix "ui", the longest name ("ROOT\CHS\ui-00000000h-un") would need 1025 bytes.
  const std::string long_root(1004, 'r');
  // The sizes used below exceed 4 GiB by 24 and 10 bytes. Cut to 32 bits they would read as 24,
  // exactly an index head, and 10, and both files would look small enough to accept.
  constexpr uint64_t kFourGiB = uint64_t{1} << 32;
  struct Case {
    const char* name;
    std::string index;  // empty: no index file at all
    bool base_exists;
    std::string root;
    std::string message;
    // Whether "Press any key" must follow the message. In the cases below that goes with
    // kMessageOpenFailed; other refusals must print their message and nothing more.
    bool pauses;
    uint64_t index_size = 0;  // not 0: the index is a sparse file of this size
    uint64_t base_size = 0;   // likewise the base data
    bool null_root = false;
  };
  // An index head takes 24 bytes and a record 20, so two records need 64 bytes and the index cut
  // to 63 is one byte short. Likewise, 23 bytes are one short of a head.
  const Case cases[] = {
      {"missing index", "", true, "", kMessageOpenFailed, true},
      {"missing base data", MakeIndex({Record(1, 0)}), false, "", kMessageOpenFailed, true},
      {"index shorter than its head", std::string(23, 'x'), true, "", kMessageIndexIncomplete,
       false},
      {"index shorter than its records", MakeIndex({Record(1, 0), Record(2, 0)}).substr(0, 63),
       true, "", kMessageIndexIncomplete, false},
      {"names too long", MakeIndex({Record(1, 0)}), true, long_root, kMessageNameTooLong, false},
      {"null root", MakeIndex({Record(1, 0)}), true, "", kMessageBadArgument, false, 0, 0, true},
      // The index is asked for before the arguments are judged.
      {"missing index and null root", "", true, "", kMessageOpenFailed, true, 0, 0, true},
      {"index of 4 GiB", "", true, "", kMessageTooBig, false, kFourGiB + 24},
      {"base data of 4 GiB", MakeIndex({Record(1, 0)}), true, "", kMessageTooBig, false, 0,
       kFourGiB + 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so that no file or output folder from an earlier case can affect
    // the checks.
    TempDir dir;
    const std::string index_in = dir.Path("pack.idx"), base = dir.Path("pack.dat");
    const std::string index_out = dir.Path("out/pack.idx"), data_out = dir.Path("out/pack.dat");
    const std::string root = c.root.empty() ? dir.Path("work") : c.root;
    if (!c.index.empty()) WriteBytes(index_in, c.index);
    if (c.index_size != 0) MakeSparseFile(index_in, c.index_size);
    if (c.base_exists) WriteBytes(base, "");
    if (c.base_size != 0) MakeSparseFile(base, c.base_size);
    // Gives entry 0 a replacement, so that a rebuild which wrongly went ahead would have something
    // to write and the data-out check would notice. The case with the long root gets none.
    if (c.root.empty()) WriteBytes(root + "/CHS/ui-00000000h-un", "raw");

    ProgressLog log;
    StdoutCapture capture;
    _0195_Compress_CHS_02(index_in.c_str(), base.c_str(), "ui",
                          c.null_root ? nullptr : root.c_str(), index_out.c_str(),
                          data_out.c_str(), &ProgressLog::Record);
    const std::string printed = capture.Finish();

    // Compares only the start, because the pause text follows the message in some cases. Where no
    // pause is expected, the whole output is compared below.
    EXPECT_EQ(printed.substr(0, c.message.size() + strlen(kLineEnd)), c.message + kLineEnd);
    if (c.pauses) {
      EXPECT_NE(printed.find("Press any key"), std::string::npos);
    } else {
      EXPECT_EQ(printed, c.message + kLineEnd);
    }
    EXPECT_TRUE(log.calls.empty());
    EXPECT_FALSE(FileExists(index_out));
    EXPECT_FALSE(FileExists(data_out));
    // The folders of the data file come first of all, as a host has always seen them made.
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("out")));
  }
}

TEST_F(RebuildTest, OneFileInTwoRolesIsRefusedBeforeAnythingIsWritten) {
  WriteBytes(IndexIn(), MakeIndex({Record(1, 0)}));
  WriteBytes(Base(), "base bytes");
  PutReplacement(0, 0, "raw");
  // Some of the names below are relative. They mean the fixture's files only while its folder is
  // the current directory.
  ScopedCurrentDir in_dir(dir_.root());
  struct Case {
    const char* name;
    std::string base, index_out, data_out;
    std::string message;
  };
  const std::string fresh = Path("fresh/pack.dat");  // exists in no role yet
  // The names are spelled differently on purpose: relative, with backslashes, with "." and "..".
  // In the third case neither file nor folder exists, so the match can't depend on opening the
  // files.
  const Case cases[] = {
      {"index-out is data-out, relative and with backslashes", Base(), "in\\pack.dat", Base(),
       kMessageIndexOutIsData},
      {"index-out is base data", Base(), "./in/../in/pack.dat", DataOut(),
       kMessageIndexOutIsData},
      {"index-out is data-out, neither there yet", Base(), fresh, "fresh\\sub\\..\\pack.dat",
       kMessageIndexOutIsData},
      {"data-out is index-in", Base(), IndexOut(), "in/pack.idx", kMessageDataOutIsIndex},
      {"empty index-out", Base(), "", DataOut(), kMessageBadArgument},
      {"empty data-out", Base(), IndexOut(), "", kMessageBadArgument},
  };
  const std::string index_before = ReadBytes(IndexIn());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgressLog log;
    StdoutCapture capture;
    _0195_Compress_CHS_02(IndexIn().c_str(), c.base.c_str(), "ui", Root().c_str(),
                          c.index_out.c_str(), c.data_out.c_str(), &ProgressLog::Record);
    EXPECT_EQ(capture.Finish(), Lines({c.message}));
    EXPECT_TRUE(log.calls.empty());
    EXPECT_EQ(ReadBytes(IndexIn()), index_before);
    EXPECT_EQ(ReadBytes(Base()), "base bytes");
    EXPECT_FALSE(FileExists(IndexOut()));
    EXPECT_FALSE(FileExists(DataOut()));
    // Unlike the refusals in the test before, these come ahead of the creation of folders, so not
    // even an empty one may appear.
    EXPECT_FALSE(std::filesystem::exists(Path("fresh")));
  }
  // The null name is tried apart from the table, whose std::string fields can't hold a null
  // pointer.
  ProgressLog log;
  StdoutCapture capture;
  _0195_Compress_CHS_02(IndexIn().c_str(), Base().c_str(), "ui", Root().c_str(), nullptr,
                        DataOut().c_str(), &ProgressLog::Record);
  EXPECT_EQ(capture.Finish(), Lines({kMessageBadArgument}));
  EXPECT_TRUE(log.calls.empty());
  EXPECT_FALSE(FileExists(DataOut()));
}

TEST_F(RebuildTest, NameLimitCountsOnlyTheNamesTheIndexNeeds) {
  // root + "\CHS\" + prefix + "-%08Xh" and the NUL take 16 bytes more than root and prefix,
  // "-un" 3 more; the buffer holds 1024.
  struct Case {
    const char* name;
    std::vector<PackIndexEntry> entries;
    // The prefix "ui" accounts for 2 of these bytes, so the root is built 2 shorter than this
    // number.
    size_t root_and_prefix;
    bool accepted;
  };
  // For a compressed entry 1008 + 16 = 1024 just fits and 1009 does not. One raw entry lowers the
  // limit for the whole index: 1005 + 16 + 3 = 1024 fits and 1006 does not. Without entries even
  // 1206 bytes are accepted, as no name is ever built.
  const Case cases[] = {
      {"no entries: no name at all", {}, 1006 + 200, true},
      {"compressed only, longest that fits", {Record(1, 4 << 2)}, 1008, true},
      {"compressed only, one byte more", {Record(1, 4 << 2)}, 1009, false},
      {"a raw entry, longest that fits", {Record(1, 4 << 2), Record(2, 0)}, 1005, true},
      {"a raw entry, one byte more", {Record(1, 4 << 2), Record(2, 0)}, 1006, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string index = MakeIndex(c.entries, "tail");
    WriteBytes(dir.Path("pack.idx"), index);
    WriteBytes(dir.Path("pack.dat"), "");
    // No such folder: the entries simply have no replacement.
    const std::string root(c.root_and_prefix - 2, 'r');
    const std::string index_out = dir.Path("out.idx");
    ProgressLog log;
    StdoutCapture capture;
    _0195_Compress_CHS_02(dir.Path("pack.idx").c_str(), dir.Path("pack.dat").c_str(), "ui",
                          root.c_str(), index_out.c_str(), dir.Path("pack.dat").c_str(),
                          &ProgressLog::Record);
    const std::string printed = capture.Finish();
    const int32_t count = static_cast<int32_t>(c.entries.size());
    if (c.accepted) {
      EXPECT_EQ(printed, NumberLines(count));
      EXPECT_EQ(log.calls, ProgressCalls(count, true));
      EXPECT_EQ(ReadBytes(index_out), index);
    } else {
      EXPECT_EQ(printed, Lines({kMessageNameTooLong}));
      // The length is judged before the first entry, so there must be no number and no callback,
      // not even for the compressed entry whose own name would fit.
      EXPECT_TRUE(log.calls.empty());
      EXPECT_FALSE(FileExists(index_out));
    }
  }
}

// Writes each callback into standard output, so that its place among the printed lines shows.
void RARO_STDCALL PrintCallback(int32_t done, int32_t total) {
  // std::endl flushes the line at once, so it can't be overtaken by what the rebuild prints next,
  // even if that goes through another stream.
  std::cout << "callback " << done << "/" << total << std::endl;
}

// Entry 0 has no replacement and prints its number first; entry 1 is written and reports to the
// callback first. The closing callback has no number of its own.
TEST_F(RebuildTest, MissingReplacementPrintsBeforeItsCallbackWrittenOneAfter) {
  WriteBytes(Base(), "");
  WriteBytes(IndexIn(), MakeIndex({Record(1, 0), Record(2, 4 << 2)}));
  PutReplacement(1, 4 << 2, "lzo!");
  StdoutCapture capture;
  _0195_Compress_CHS_02(IndexIn().c_str(), Base().c_str(), "ui", Root().c_str(),
                        IndexOut().c_str(), DataOut().c_str(), &PrintCallback);
  EXPECT_EQ(capture.Finish(), Lines({"0", "callback 0/2", "callback 1/2", "1", "callback 2/2"}));
}

TEST_F(RebuildTest, OversizedReplacementStopsBeforeTheIndexIsWritten) {
  WriteBytes(Base(), "");
  WriteBytes(IndexIn(), MakeIndex({Record(1, 0), Record(2, 0), Record(3, 0)}));
  PutReplacement(0, 0, "kept");
  // Widened to 64 bits before adding, so the sum can't wrap. The file is one byte over the limit
  // and sparse, so it needs hardly any disk space.
  MakeSparseFile(ReplacementName(Root(), "ui", 1, 0), uint64_t{kMaxResourceSize} + 1);
  PutReplacement(2, 0, "never");
  RebuildRun run = Run();
  EXPECT_EQ(run.printed, Lines({"0", kMessageTooBig}));
  EXPECT_EQ(run.calls, (Calls{{0, 3}}));
  // Entry 0 was written before the oversized one was met and stays in the data file. Entry 2 is
  // not reached, so its "never" must not appear.
  EXPECT_EQ(ReadBytes(DataOut()), "kept");
  EXPECT_FALSE(FileExists(IndexOut()));
}

TEST_F(RebuildTest, ReplacementOf4GiBOrMoreStopsAsTooBig) {
  WriteBytes(Base(), "");
  WriteBytes(IndexIn(), MakeIndex({Record(1, 0), Record(2, 4 << 2), Record(3, 0)}));
  PutReplacement(0, 0, "kept");
  // 5 GiB: its low 32 bits alone would read as 1 GiB, which fits.
  MakeSparseFile(ReplacementName(Root(), "ui", 1, 4 << 2), uint64_t{5} << 30);
  RebuildRun run = Run();
  EXPECT_EQ(run.printed, Lines({"0", kMessageTooBig}));
  EXPECT_EQ(run.calls, (Calls{{0, 3}}));
  EXPECT_EQ(ReadBytes(DataOut()), "kept");
  EXPECT_FALSE(FileExists(IndexOut()));
}

TEST_F(RebuildTest, ReplacementOfTheLargestSizeIsAccepted) {
#ifdef _WIN32
  GTEST_SKIP() << "needs two 1 GiB buffers, more than a 32-bit process can be sure to get";
#endif
  WriteBytes(Base(), "");
  // The entry's old unpacked size is 5, while the file name below is built from 4, a size of 1.
  // Both are nonzero, which is all the name depends on.
  WriteBytes(IndexIn(), MakeIndex({Record(1, 5 << 2 | 1)}));
  MakeSparseFile(ReplacementName(Root(), "ui", 0, 4), kMaxResourceSize);
  RebuildRun run = Run();
  EXPECT_EQ(run.printed, NumberLines(1));
  std::vector<PackIndexEntry> out = ParseIndex(ReadBytes(IndexOut()));
  // The largest size has to fit the 30 bits above the flags, so the shifted value must come back
  // with flag 1 intact.
  EXPECT_EQ(out[0].size_flags, kMaxResourceSize << 2 | 1);
  EXPECT_GT(StoredSize(out[0]), 3u);
}

TEST_F(RebuildTest, FailedDataWriteStopsWithoutRewritingTheIndex) {
  WriteBytes(Base(), "");
  const std::string old_index = "an earlier index that must stay whole";
  WriteBytes(IndexOut(), old_index);
  WriteBytes(IndexIn(), MakeIndex({Record(1, 0), Record(2, 4 << 2)}));
  PutReplacement(0, 0, "raw bytes");
  PutReplacement(1, 4 << 2, "lzo!");

  std::vector<std::string> unwritable = {Path("out/a-folder")};  // cannot be opened as a file
  std::filesystem::create_directories(unwritable[0]);
#ifndef _WIN32
  unwritable.push_back("/dev/full");  // opens, then every write fails: a full disk
#endif
  for (const std::string& data_out : unwritable) {
    SCOPED_TRACE(data_out);
    // Both targets fail at entry 0, so neither its number nor its callback may appear and the
    // earlier index must stand untouched.
    RebuildRun run = Run("ui", data_out);
    EXPECT_EQ(run.printed, Lines({kMessageDataWriteFailed}));
    EXPECT_TRUE(run.calls.empty());
    EXPECT_EQ(ReadBytes(IndexOut()), old_index);
  }
}

TEST_F(RebuildTest, FailedIndexWriteIsReportedAndNotCalledFinished) {
  WriteBytes(Base(), "");
  WriteBytes(IndexIn(), MakeIndex({Record(1, 0)}));
  std::filesystem::create_directories(IndexOut());  // a folder where the index should go
  RebuildRun run = Run();
  EXPECT_EQ(run.printed, Lines({"0", kMessageIndexWriteFailed}));
  // Entry 0 was passed over and reported, but the closing {1,1} is withheld because the index
  // could not be written.
  EXPECT_EQ(run.calls, ProgressCalls(1, false));
}

#ifndef _WIN32
// A plain open of a FIFO waits until the other end is opened, so a mistake here would show as a
// test that hangs instead of one that fails.
TEST_F(RebuildTest, FifosNeverBlockTheRebuild) {
  WriteBytes(Base(), "");
  WriteBytes(IndexIn(), MakeIndex({Record(1, 0), Record(2, 4 << 2)}));
  PutReplacement(0, 0, "raw");
  // Entry 1's replacement is a FIFO with no writer: no replacement, and no wait for one.
  const std::string fifo_replacement = ReplacementName(Root(), "ui", 1, 4 << 2);
  ASSERT_EQ(mkfifo(fifo_replacement.c_str(), 0666), 0);
  RebuildRun run = Run();
  EXPECT_EQ(run.printed, NumberLines(2));
  EXPECT_EQ(ParseIndex(ReadBytes(IndexOut()))[1].size_flags, 4u << 2);

  // A FIFO as the data file is a data file that cannot be written.
  const std::string fifo_data = Path("out/fifo.dat");
  ASSERT_EQ(mkfifo(fifo_data.c_str(), 0666), 0);
  // Uses a second index-out because the first run already wrote the usual one, and the check below
  // needs a name that is absent unless this run creates it.
  run = Run("ui", fifo_data, Path("out/second.idx"));
  EXPECT_EQ(run.printed, Lines({kMessageDataWriteFailed}));
  EXPECT_FALSE(FileExists(Path("out/second.idx")));
}
#endif

TEST_F(RebuildTest, RunningOutOfMemoryStopsTheRebuildWithoutAnException) {
#if defined(_WIN32)
  // A 32-bit process has 2 GiB: a 1 GiB resource and its compressed form do not fit together.
  WriteBytes(Base(), "");
  WriteBytes(IndexIn(), MakeIndex({Record(1, 0), Record(2, 5 << 2)}));
  PutReplacement(0, 0, "fits");
  // Exactly the largest accepted size, so the size check lets it through and memory is what runs
  // out.
  MakeSparseFile(ReplacementName(Root(), "ui", 1, 4), kMaxResourceSize);
  RebuildRun run = Run();
  EXPECT_EQ(run.printed, Lines({"0", kMessageOutOfMemory}));
  EXPECT_EQ(run.calls, (Calls{{0, 2}}));
  EXPECT_FALSE(FileExists(IndexOut()));
#elif defined(RARO_UNDER_SHADOW_SANITIZER)
  GTEST_SKIP() << "needs an address-space limit, which the sanitizer cannot run under";
#else
  WriteBytes(Base(), "");
  WriteBytes(IndexIn(), MakeIndex({Record(1, 0), Record(2, 0)}));
  PutReplacement(0, 0, "fits");
  // 768 MiB is within the accepted resource size but above the 512 MiB address space set below, so
  // the rebuild must fail on the buffer and not on the size check.
  MakeSparseFile(ReplacementName(Root(), "ui", 1, 0), 768u << 20);
  // In this style the child runs the test program afresh up to the EXPECT_EXIT, so it builds its
  // own files before the limit applies.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In a child process whose address space cannot hold the second resource's buffer.
  auto rebuild_in_little_memory = [this] {
    // Sets the soft and the hard limit. This happens in the child only, or the remaining tests
    // would have to run in 512 MiB as well.
    struct rlimit limit = {512u << 20, 512u << 20};
    setrlimit(RLIMIT_AS, &limit);
    RebuildRun run = Run();
    const Calls first_only = {{0, 2}};
    // A failed assertion in the child would not count in the parent, so the outcome is folded into
    // the exit status, 0 for the expected stop.
    bool stopped = run.printed == Lines({"0", kMessageOutOfMemory}) && run.calls == first_only &&
                   !FileExists(IndexOut());
    std::exit(stopped ? 0 : 1);
  };
  EXPECT_EXIT(rebuild_in_little_memory(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace raro_test
