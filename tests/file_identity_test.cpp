#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "fileio/FileIdentity.h"
#include "fileio/FileRegion.h"
#include "tests/TestSupport.h"

namespace raro_test {
namespace {

struct Case {
  std::string a, b;
  bool same;
};

// Each pair both ways round.
template <size_t N>
void ExpectCases(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.a + " ~ " + c.b);
    EXPECT_EQ(NamesSameFile(c.a.c_str(), c.b.c_str()), c.same);
    EXPECT_EQ(NamesSameFile(c.b.c_str(), c.a.c_str()), c.same);
  }
}

TEST(NamesSameFileTest, SpellingsOfOneFileMeetAndOtherFilesDoNot) {
  TempDir dir;
  WriteBytes(dir.Path("a/pack.dat"), "data");
  WriteBytes(dir.Path("a/other.dat"), "data");
  ScopedCurrentDir in_dir(dir.root());
  const std::string absolute = dir.Path("a/pack.dat");
  const Case cases[] = {
      {absolute, "a/pack.dat", true},
      {absolute, "a\\pack.dat", true},
      {"./a/../a/pack.dat", "a/pack.dat", true},
      {absolute, "a/other.dat", false},             // same bytes, another file
      {"new/x.dat", "new\\sub\\..\\x.dat", true},   // neither exists: the paths decide
      {"new/x.dat", "new/y.dat", false},
      {"a/pack.dat", "a/pack.dat.new", false},      // one exists, the other not
      {"a/pack.dat", "a/new/../pack.dat", true},    // will reach it once "new" is made
      {"a/pack.dat", "", false},
#ifdef _WIN32
      {absolute, "A\\PACK.DAT", true},  // Windows names ignore letter case
#else
      {"a/pack.dat", "a/PACK.dat", false},
#endif
  };
  ExpectCases(cases);
  EXPECT_FALSE(NamesSameFile(nullptr, "a/pack.dat"));
}

TEST(NamesSameFileTest, HardLinksAreOneFile) {
  TempDir dir;
  WriteBytes(dir.Path("pack.dat"), "data");
  std::error_code ec;
  std::filesystem::create_hard_link(dir.Path("pack.dat"), dir.Path("link.dat"), ec);
  if (ec) GTEST_SKIP() << "this file system makes no hard links: " << ec.message();
  EXPECT_TRUE(NamesSameFile(dir.Path("pack.dat").c_str(), dir.Path("link.dat").c_str()));
}

// Names that do not exist yet meet when their folders are one folder, however the folders are
// spelled: the one a link leads to, a name in it and a name that will be in it.
TEST(NamesSameFileTest, NewNamesInOneFolderReachedThroughALinkMeet) {
  TempDir dir;
  WriteBytes(dir.Path("real/pack.dat"), "data");
  std::error_code ec;
  std::filesystem::create_directory_symlink(dir.Path("real"), dir.Path("link"), ec);
  if (ec) GTEST_SKIP() << "this file system makes no folder links: " << ec.message();
  ScopedCurrentDir in_dir(dir.root());
  const Case cases[] = {
      {"link/out.dat", "real/out.dat", true},       // neither exists: one folder decides
      {"link/pack.dat", "real/pack.dat", true},     // both exist: one file
      {"link/new/../out.dat", "real/out.dat", true},
      {"link/out.dat", "real/other.dat", false},
      {"link/pack.dat", "real/out.dat", false},     // only one exists, another name
      {"link/x/out.dat", "real/y/out.dat", false},  // the same name in two new folders
  };
  ExpectCases(cases);
}

#ifdef _WIN32
TEST(NamesSameFileTest, NewNamesMeetInAnyLetterCase) {
  TempDir dir;
  WriteBytes(dir.Path("a/pack.dat"), "data");
  ScopedCurrentDir in_dir(dir.root());
  EXPECT_TRUE(NamesSameFile("a/new.dat", "A\\NEW.DAT"));
  EXPECT_TRUE(NamesSameFile("new/x.dat", "NEW\\X.dat"));
  EXPECT_FALSE(NamesSameFile("a/new.dat", "A\\NEW.DAX"));
}
#endif

TEST(ReadFileSize64Test, TellsTooBigFromMissing) {
  TempDir dir;
  const std::string big = dir.Path("big.bin");
  MakeSparseFile(big, (uint64_t{4} << 30) + 10);
  uint64_t size = 0;
  EXPECT_TRUE(ReadFileSize64(big.c_str(), &size));
  EXPECT_EQ(size, (uint64_t{4} << 30) + 10);
  EXPECT_EQ(ReadFileRegion(big.c_str(), nullptr, 0, 0, 0), kFileRegionFailed);
  WriteBytes(dir.Path("small.bin"), "12345");
  EXPECT_TRUE(ReadFileSize64(dir.Path("small.bin").c_str(), &size));
  EXPECT_EQ(size, 5u);
  size = 77;
  EXPECT_FALSE(ReadFileSize64(dir.Path("missing").c_str(), &size));
  EXPECT_FALSE(ReadFileSize64(dir.root().string().c_str(), &size));  // a folder
  EXPECT_FALSE(ReadFileSize64(nullptr, &size));
  EXPECT_EQ(size, 77u);
}

}  // namespace
}  // namespace raro_test
