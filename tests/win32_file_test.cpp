// What the file helpers do that only real Win32 shows: share modes between readers and writers,
// the read-only, hidden and system marks, and drive-letter paths.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>

#include "fileio/FileRegion.h"
#include "tests/TestSupport.h"

#include <windows.h>

namespace raro_test {
namespace {

namespace fs = std::filesystem;

constexpr DWORD kMarks = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// Another handle on the file for the length of a scope, as a second program would hold it.
class HeldOpen {
 public:
  HeldOpen(const std::string& path, DWORD access, DWORD share)
      : handle_(CreateFileA(path.c_str(), access, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~HeldOpen() {
    if (held()) CloseHandle(handle_);
  }
  HeldOpen(const HeldOpen&) = delete;
  HeldOpen& operator=(const HeldOpen&) = delete;
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

std::string ReadWhole(const std::string& path, uint32_t* result) {
  std::string buffer(64, '\0');
  *result = ReadFileRegion(path.c_str(), &buffer[0], 0, 0, static_cast<uint32_t>(buffer.size()));
  if (*result != kFileRegionFailed) buffer.resize(*result);
  return buffer;
}

TEST(Win32ShareModeTest, ReadersShutOutWritersAndWritersShutOutReaders) {
  struct Case {
    const char* holder;
    DWORD access, share;  // of the handle that is held open
    bool read_opens, write_opens;
  } const cases[] = {
      // The opens of ReadFileRegion and WriteFileRegion themselves.
      {"a reader", GENERIC_READ, FILE_SHARE_READ, true, false},
      {"a writer", GENERIC_WRITE, FILE_SHARE_WRITE, false, true},
      {"a program that shares nothing", GENERIC_READ, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.holder);
    TempDir dir;
    const std::string file = dir.Path("f.bin");
    WriteBytes(file, "held");
    {
      HeldOpen holder(file, c.access, c.share);
      ASSERT_TRUE(holder.held());

      uint32_t result = 0;
      const std::string read = ReadWhole(file, &result);
      EXPECT_EQ(result, c.read_opens ? 4u : kFileRegionFailed);
      if (c.read_opens) {
        EXPECT_EQ(read, "held");
      }
      EXPECT_EQ(ReadFileRegion(file.c_str(), nullptr, 0, 0, 0),
                c.read_opens ? 4u : kFileRegionFailed);

      EXPECT_EQ(WriteFileRegion(file.c_str(), "XY", 0, 0, 2, 0, kOpenAlways),
                c.write_opens ? 2u : kFileRegionFailed);
      EXPECT_EQ(WriteFileRegion(file.c_str(), "new", 0, 0, 3, 0, kCreateAlways),
                c.write_opens ? 3u : kFileRegionFailed);
    }
    // A refused open changed nothing, not even under create-always.
    EXPECT_EQ(ReadBytes(file), c.write_opens ? "new" : "held");
  }
}

TEST(Win32ShareModeTest, TheFileIsFreeAgainOnceTheHolderCloses) {
  TempDir dir;
  const std::string file = dir.Path("f.bin");
  WriteBytes(file, "held");
  {
    HeldOpen reader(file, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(reader.held());
    ASSERT_EQ(WriteFileRegion(file.c_str(), "XY", 0, 0, 2, 0, kOpenAlways), kFileRegionFailed);
  }
  EXPECT_EQ(WriteFileRegion(file.c_str(), "XY", 0, 0, 2, 0, kOpenAlways), 2u);
  EXPECT_EQ(ReadBytes(file), "XYld");
  // Each helper closed its own handle, so nothing of theirs holds the file now.
  EXPECT_TRUE(HeldOpen(file, GENERIC_READ | GENERIC_WRITE, 0).held());
}

TEST(Win32ShareModeTest, AWriteRefusedByAReaderHasAlreadyClearedTheMarks) {
  TempDir dir;
  const std::string file = dir.Path("f.bin");
  WriteBytes(file, "held");
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_READONLY));
  HeldOpen reader(file, GENERIC_READ, FILE_SHARE_READ);
  ASSERT_TRUE(reader.held());
  EXPECT_EQ(WriteFileRegion(file.c_str(), "XY", 0, 0, 2, 0, kOpenAlways), kFileRegionFailed);
  EXPECT_EQ(GetFileAttributesA(file.c_str()) & kMarks, 0u);
  EXPECT_EQ(ReadBytes(file), "held");
}

TEST(Win32AttributeTest, MarkedFilesAreMadeNormalAndWritten) {
  struct Case {
    const char* name;
    DWORD marks;
  } const cases[] = {
      {"read-only", FILE_ATTRIBUTE_READONLY},
      {"hidden", FILE_ATTRIBUTE_HIDDEN},
      {"system", FILE_ATTRIBUTE_SYSTEM},
      {"all three", kMarks},
  };
  for (const Case& c : cases) {
    for (uint32_t disposition : {kOpenAlways, kCreateAlways}) {
      SCOPED_TRACE(std::string(c.name) + ", disposition " + std::to_string(disposition));
      TempDir dir;
      const std::string file = dir.Path("f.bin");
      WriteBytes(file, "old!");
      ASSERT_TRUE(SetFileAttributesA(file.c_str(), c.marks));
      ASSERT_EQ(GetFileAttributesA(file.c_str()) & kMarks, c.marks)
          << "the file system keeps no such mark";

      EXPECT_EQ(WriteFileRegion(file.c_str(), "new", 0, 0, 3, 0, disposition), 3u);
      EXPECT_EQ(GetFileAttributesA(file.c_str()) & kMarks, 0u);
      EXPECT_EQ(ReadBytes(file), disposition == kCreateAlways ? "new" : "new!");
    }
  }
}

TEST(Win32AttributeTest, NullDataLeavesTheMarksAlone) {
  TempDir dir;
  const std::string file = dir.Path("f.bin");
  WriteBytes(file, "keep");
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), kMarks));
  EXPECT_EQ(WriteFileRegion(file.c_str(), nullptr, 0, 0, 1, 0, kOpenAlways), kFileRegionFailed);
  EXPECT_EQ(GetFileAttributesA(file.c_str()) & kMarks, kMarks);
  SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);  // so that the folder can go
}

TEST(Win32AttributeTest, ReadingLeavesTheMarksAlone) {
  TempDir dir;
  const std::string file = dir.Path("f.bin");
  WriteBytes(file, "keep");
  ASSERT_TRUE(SetFileAttributesA(file.c_str(), kMarks));
  uint32_t result = 0;
  EXPECT_EQ(ReadWhole(file, &result), "keep");
  EXPECT_EQ(GetFileAttributesA(file.c_str()) & kMarks, kMarks);
  SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The temporary folder as a drive path ("C:\..."), the way a host passes its paths.
std::string DrivePath(const TempDir& dir) {
  std::string root = dir.root().string();
  bool drive = root.size() > 3 && std::isalpha(static_cast<unsigned char>(root[0])) &&
               root[1] == ':' && root[2] == '\\';
  return drive ? root : std::string();
}

TEST(Win32MakeDirsTest, DrivePaths) {
  struct Case {
    const char* name;
    const char* existing;  // a folder under the root made first, or null
    std::string tail;      // appended to the root "C:\...\raro_rev_test_N"
    int32_t result;
    const char* created;   // must be a folder afterwards, or null
  } const cases[] = {
      {"two new levels", nullptr, "\\x\\y\\f.bin", 1, "x\\y"},
      {"one new level, mixed separators", "work", "/work/out\\pack.bin", 1, "work\\out"},
      {"forward slashes only", nullptr, "/a/b/c.txt", 1, "a\\b"},
      {"ending in a separator", nullptr, "\\x\\y\\", 1, "x\\y"},
      {"folder already there", "x\\y", "\\x\\y\\f.bin", 0, "x\\y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string root = DrivePath(dir);
    if (root.empty()) GTEST_SKIP() << "the temporary folder is no drive path: " << dir.root();
    if (c.existing != nullptr) fs::create_directories(root + "\\" + c.existing);
    const std::string path = root + c.tail;
    EXPECT_EQ(MakeDirsForFile(path.c_str()), c.result) << path;
    if (c.created != nullptr) {
      EXPECT_TRUE(fs::is_directory(root + "\\" + c.created)) << path;
    }
  }
}

TEST(Win32MakeDirsTest, AFileInTheDriveRootNeedsNoFolder) {
  TempDir dir;
  const std::string root = DrivePath(dir);
  if (root.empty()) GTEST_SKIP() << "the temporary folder is no drive path: " << dir.root();
  // The folder is the bare drive name, which cannot be created: nothing is made, the result 0.
  const std::string in_root = root.substr(0, 2) + "\\raro_rev_f.bin";
  EXPECT_EQ(MakeDirsForFile(in_root.c_str()), 0);
  EXPECT_EQ(MakeDirsForFile(root.substr(0, 3).c_str()), 0);  // "C:\"
}

}  // namespace
}  // namespace raro_test
