#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fileio/FileRegion.h"
#include "tests/TestSupport.h"

namespace raro_test {
namespace {

namespace fs = std::filesystem;

struct MakeDirsCase {
  const char* path;                    // relative to a fresh current directory
  std::vector<std::string> existing;   // folders made before the call
  int32_t result;
  std::vector<std::string> created;    // folders that must exist afterwards
  std::vector<std::string> absent;     // folders that must not
};

TEST(MakeDirsForFileTest, CreatesTheFoldersLeadingToAFile) {
  const MakeDirsCase cases[] = {
      {"pack.bin", {}, 0, {}, {}},
      {"ab\\cd\\f.txt", {}, 1, {"ab", "ab/cd"}, {}},
      {"ab/cd\\ef/f.txt", {}, 1, {"ab/cd/ef"}, {}},
      {"ab\\cd\\f.txt", {"ab/cd"}, 0, {"ab/cd"}, {}},
      {"work\\out\\pack.bin", {"work"}, 1, {"work/out"}, {}},
      // A one-byte first component is never tried alone.
      {"a\\b\\f.txt", {}, 0, {}, {"a"}},
      {"ab\\x\\y\\", {}, 1, {"ab/x/y"}, {}},
#ifndef _WIN32
      // Here "D:" is a folder name like any other; real drives are tried on Windows only.
      {"D:/a/b/c.txt", {}, 1, {"D:/a/b"}, {}},
#endif
  };
  for (const MakeDirsCase& c : cases) {
    SCOPED_TRACE(c.path);
    TempDir dir;
    ScopedCurrentDir cwd(dir.root());
    for (const std::string& folder : c.existing) fs::create_directories(folder);
    EXPECT_EQ(MakeDirsForFile(c.path), c.result);
    for (const std::string& folder : c.created) EXPECT_TRUE(fs::is_directory(folder)) << folder;
    for (const std::string& folder : c.absent) EXPECT_FALSE(fs::exists(folder)) << folder;
  }
}

TEST(MakeDirsForFileTest, RefusesNullShortAndOverlongPaths) {
  TempDir dir;
  ScopedCurrentDir cwd(dir.root());
  EXPECT_EQ(MakeDirsForFile(nullptr), 0);
  EXPECT_EQ(MakeDirsForFile(""), 0);
  EXPECT_EQ(MakeDirsForFile("a"), 0);

  // 259 bytes is the longest path with room for its NUL in 260; one more is refused whole.
  const std::string folder = "long\\" + std::string(200, 'x');
  std::string fits = folder + "\\" + std::string(259 - folder.size() - 1, 'f');
  ASSERT_EQ(fits.size(), 259u);
  std::string too_long = fits + "f";
  EXPECT_EQ(MakeDirsForFile(too_long.c_str()), 0);
  EXPECT_FALSE(fs::exists("long"));
  EXPECT_EQ(MakeDirsForFile(fits.c_str()), 1);
  EXPECT_TRUE(fs::is_directory("long/" + std::string(200, 'x')));
}

TEST(MakeDirsForFileTest, LeavesTheCallersStringAlone) {
  TempDir dir;
  std::string path = dir.Path("x/y") + "/f.bin";
  const std::string before = path;
  EXPECT_EQ(MakeDirsForFile(path.c_str()), 1);
  EXPECT_EQ(path, before);
  EXPECT_TRUE(fs::is_directory(dir.Path("x/y")));
  EXPECT_EQ(MakeDirsForFile(path.c_str()), 0);  // now there
}

}  // namespace
}  // namespace raro_test
