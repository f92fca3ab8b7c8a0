#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "fileio/FileRegion.h"
#include "tests/FileFaults.h"
#include "tests/TestSupport.h"

namespace raro_test {
namespace {

namespace fs = std::filesystem;

uint32_t SizeOf(const std::string& path) { return ReadFileRegion(path.c_str(), nullptr, 0, 0, 0); }

std::string ReadRange(const std::string& path, uint32_t offset, uint32_t length,
                      uint32_t* result) {
  std::string buffer(length, '\0');
  *result = ReadFileRegion(path.c_str(), &buffer[0], offset, 0, length);
  if (*result != kFileRegionFailed) buffer.resize(*result);
  return buffer;
}

uint32_t Write(const std::string& path, const std::string& data, uint32_t offset,
               uint32_t disposition, uint32_t offset_high = 0) {
  return WriteFileRegion(path.c_str(), data.data(), offset, offset_high,
                         static_cast<uint32_t>(data.size()), 0, disposition);
}


bool OwnerCanWrite(const std::string& path) {
  return (fs::status(path).permissions() & fs::perms::owner_write) != fs::perms::none;
}

TEST(ReadFileRegionTest, SizeQueryIgnoresOffsetAndLength) {
  TempDir dir;
  const std::string file = dir.Path("f.bin"), empty = dir.Path("empty.bin");
  WriteBytes(file, std::string(120, 'x'));
  WriteBytes(empty, "");
  EXPECT_EQ(SizeOf(file), 120u);
  EXPECT_EQ(ReadFileRegion(file.c_str(), nullptr, 77, 5, 9), 120u);
  EXPECT_EQ(SizeOf(empty), 0u);
}

TEST(ReadFileRegionTest, FailsForWhatCannotBeOpened) {
  TempDir dir;
  uint32_t result = 0;
  EXPECT_EQ(SizeOf(dir.Path("missing")), kFileRegionFailed);
  ReadRange(dir.Path("missing"), 0, 4, &result);
  EXPECT_EQ(result, kFileRegionFailed);
  EXPECT_EQ(SizeOf(dir.root().string()), kFileRegionFailed);  // a folder is no file
  char byte;
  EXPECT_EQ(ReadFileRegion(nullptr, &byte, 0, 0, 1), kFileRegionFailed);
}

TEST(ReadFileRegionTest, ReadsRangesAndStopsAtTheEnd) {
  TempDir dir;
  const std::string file = dir.Path("f.bin");
  std::string bytes;
  for (int i = 0; i < 120; ++i) bytes += static_cast<char>(i);
  WriteBytes(file, bytes);
  struct {
    uint32_t offset, length, result;
  } const cases[] = {{0, 120, 120}, {10, 5, 5}, {90, 100, 30}, {120, 100, 0}, {500, 100, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
    uint32_t result = 0;
    std::string got = ReadRange(file, c.offset, c.length, &result);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(got, bytes.substr(std::min<size_t>(c.offset, bytes.size()), c.result));
  }
}

TEST(ReadFileRegionTest, RefusesAPositionNegativeAsA64BitNumber) {
  TempDir dir;
  const std::string file = dir.Path("f.bin");
  WriteBytes(file, "abc");
  char buffer[4];
  EXPECT_EQ(ReadFileRegion(file.c_str(), buffer, 0, 0x80000000u, 3), kFileRegionFailed);
  EXPECT_EQ(ReadFileRegion(file.c_str(), buffer, 0xFFFFFFFFu, 0xFFFFFFFFu, 3), kFileRegionFailed);
}

TEST(ReadFileRegionTest, FilesOf4GiBOrMoreHaveNo32BitSize) {
  TempDir dir;
  const std::string big = dir.Path("big.bin"), just_below = dir.Path("below.bin");
  MakeSparseFile(big, (uint64_t{1} << 32) + 10);
  MakeSparseFile(just_below, 0xFFFFFFFEu);
  // The low half (10) would pass for a small file and let a rebuild overwrite real data.
  EXPECT_EQ(SizeOf(big), kFileRegionFailed);
  EXPECT_EQ(SizeOf(just_below), 0xFFFFFFFEu);
}

TEST(ReadWholeFileTest, SizesAndReadsOnOneOpenAndClosesOnEveryWayOut) {
  TempDir dir;
  const std::string file = dir.Path("f.bin"), big = dir.Path("big.bin");
  WriteBytes(file, "whole file");
  MakeSparseFile(big, (uint64_t{1} << 32) + 10);
  std::string buffer;
  const auto into_buffer = [&](uint64_t size) -> void* {
    buffer.assign(static_cast<size_t>(size), '\0');
    return &buffer[0];
  };
  {
    FileFaults faults;
    WholeFile whole = ReadWholeFile(file.c_str(), into_buffer);
    EXPECT_TRUE(whole.opened);
    EXPECT_EQ(whole.size, 10u);
    EXPECT_EQ(whole.read, 10u);
    EXPECT_EQ(buffer, "whole file");
    EXPECT_EQ(faults.Count(FileFaults::Call::kOpen), 1);
  }
  // The whole 64-bit size; no buffer, nothing read.
  WholeFile whole = ReadWholeFile(big.c_str(), [](uint64_t) -> void* { return nullptr; });
  EXPECT_TRUE(whole.opened);
  EXPECT_EQ(whole.size, (uint64_t{1} << 32) + 10);
  EXPECT_EQ(whole.read, 0u);
  EXPECT_FALSE(ReadWholeFile(dir.Path("missing").c_str(), into_buffer).opened);
  EXPECT_FALSE(ReadWholeFile(dir.root().string().c_str(), into_buffer).opened);
  EXPECT_FALSE(ReadWholeFile(nullptr, into_buffer).opened);
  {
    FileFaults faults;
    faults.Break(FileFaults::Call::kRead, 1);
    EXPECT_EQ(ReadWholeFile(file.c_str(), into_buffer).read, kFileRegionFailed);
  }
  // A buffer that cannot be had: the exception leaves, the file closed (on Windows it could not
  // be replaced while open).
  EXPECT_THROW(ReadWholeFile(file.c_str(), [](uint64_t) -> void* { throw std::bad_alloc(); }),
               std::bad_alloc);
  fs::remove(file);
  WriteBytes(file, "new");
  EXPECT_EQ(ReadWholeFile(file.c_str(), into_buffer).read, 3u);
}

TEST(WriteFileRegionTest, CreatesMissingFilesButNotTheirFolders) {
  TempDir dir;
  for (uint32_t disposition : {kOpenAlways, kCreateAlways}) {
    SCOPED_TRACE(disposition);
    const std::string file = dir.Path("new" + std::to_string(disposition));
    EXPECT_EQ(Write(file, "data", 0, disposition), 4u);
    EXPECT_EQ(ReadBytes(file), "data");
    EXPECT_EQ(Write(dir.Path("no/such/folder/f"), "data", 0, disposition), kFileRegionFailed);
  }
  EXPECT_FALSE(FileExists(dir.Path("no")));
}

TEST(WriteFileRegionTest, PositionsAndDispositions) {
  struct Case {
    const char* name;
    const char* before;  // null: no file yet
    const char* data;
    uint32_t offset;     // kAppendOffset: both halves, the end of the file
    uint32_t disposition;
    std::string after;
  } const cases[] = {
      {"overwrite inside", "0123456789", "ab", 3, kOpenAlways, "012ab56789"},
      {"replace", "0123456789", "ab", 0, kCreateAlways, "ab"},
      {"grow past the end", "01", "ab", 4, kOpenAlways, std::string("01\0\0ab", 6)},
      {"append to existing", "0123", "ab", kAppendOffset, kOpenAlways, "0123ab"},
      {"append to missing", nullptr, "ab", kAppendOffset, kOpenAlways, "ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string file = dir.Path("f");
    if (c.before != nullptr) WriteBytes(file, c.before);
    uint32_t high = c.offset == kAppendOffset ? kAppendOffset : 0;
    EXPECT_EQ(Write(file, c.data, c.offset, c.disposition, high), 2u);
    EXPECT_EQ(ReadBytes(file), c.after);
  }
}

TEST(WriteFileRegionTest, TwoAppendsToAMissingFileKeepTheirOrder) {
  TempDir dir;
  const std::string file = dir.Path("f");
  EXPECT_EQ(WriteFileRegion(file.c_str(), "ab", kAppendOffset, kAppendOffset, 2, 0, kOpenAlways),
            2u);
  EXPECT_EQ(WriteFileRegion(file.c_str(), "cd", kAppendOffset, kAppendOffset, 2, 0, kOpenAlways),
            2u);
  EXPECT_EQ(ReadBytes(file), "abcd");
}

TEST(WriteFileRegionTest, LengthZeroZeroMeansTheStringLength) {
  TempDir dir;
  const std::string file = dir.Path("f"), empty = dir.Path("e"), high = dir.Path("h");
  EXPECT_EQ(WriteFileRegion(file.c_str(), "hello", 0, 0, 0, 0, kCreateAlways), 5u);
  EXPECT_EQ(ReadBytes(file), "hello");
  // An empty string writes nothing, yet opens (and so creates or empties) the file.
  EXPECT_EQ(WriteFileRegion(empty.c_str(), "", 0, 0, 0, 0, kOpenAlways), 0u);
  EXPECT_TRUE(FileExists(empty));
  EXPECT_EQ(WriteFileRegion(file.c_str(), "", 0, 0, 0, 0, kCreateAlways), 0u);
  EXPECT_EQ(ReadBytes(file), "");
  // Only (0, 0) is the string case; (0, 1) writes zero bytes.
  EXPECT_EQ(WriteFileRegion(high.c_str(), "hello", 0, 0, 0, 1, kOpenAlways), 0u);
  EXPECT_EQ(ReadBytes(high), "");
}

TEST(WriteFileRegionTest, RefusesNullArgumentsAndNegativePositions) {
  TempDir dir;
  const std::string file = dir.Path("f");
  WriteBytes(file, "keep");
  fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_EQ(WriteFileRegion(nullptr, "x", 0, 0, 1, 0, kOpenAlways), kFileRegionFailed);
  EXPECT_EQ(WriteFileRegion(file.c_str(), nullptr, 0, 0, 1, 0, kOpenAlways), kFileRegionFailed);
  EXPECT_FALSE(OwnerCanWrite(file)) << "null data must leave the attributes alone";
  EXPECT_EQ(WriteFileRegion(file.c_str(), "x", 0, 0x80000000u, 1, 0, kOpenAlways),
            kFileRegionFailed);
  EXPECT_EQ(ReadBytes(file), "keep");
}

TEST(WriteFileRegionTest, ReadOnlyTargetIsMadeWritable) {
  for (uint32_t disposition : {kOpenAlways, kCreateAlways}) {
    SCOPED_TRACE(disposition);
    TempDir dir;
    const std::string file = dir.Path("f");
    WriteBytes(file, "old!");
    fs::permissions(file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    ASSERT_FALSE(OwnerCanWrite(file));
    EXPECT_EQ(Write(file, "new", 0, disposition), 3u);
    EXPECT_TRUE(OwnerCanWrite(file));
    EXPECT_EQ(ReadBytes(file), disposition == kCreateAlways ? "new" : "new!");
  }
}

#ifndef _WIN32
// FIFOs, sockets and devices are no files: opening one must neither wait for a peer nor read
// endless bytes. Windows has no such names on a disk.
TEST(FileRegionOnPosixTest, OnlyRegularFilesOpenAndNoOpenWaits) {
  TempDir dir;
  const std::string fifo = dir.Path("fifo"), device = dir.Path("zero");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
  fs::create_symlink("/dev/zero", device);
  char buffer[4];
  for (const std::string& path : {fifo, device}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(SizeOf(path), kFileRegionFailed);
    EXPECT_EQ(ReadFileRegion(path.c_str(), buffer, 0, 0, 4), kFileRegionFailed);
    EXPECT_EQ(Write(path, "data", 0, kOpenAlways), kFileRegionFailed);
  }
  // A FIFO with a reader waiting opens for writing at once, and is refused all the same.
  int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(Write(fifo, "data", 0, kCreateAlways), kFileRegionFailed);
  EXPECT_EQ(read(reader, buffer, sizeof(buffer)), 0);
  close(reader);
}
#endif

}  // namespace
}  // namespace raro_test
