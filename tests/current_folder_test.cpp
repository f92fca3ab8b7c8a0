#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "dict/DictPath.h"
#include "fileio/CurrentFolder.h"
#include "platform/FileCalls.h"
#include "tests/TestSupport.h"

namespace raro_test {
namespace {

namespace fs = std::filesystem;

TEST(CurrentFolderTest, GivesTheFolderTheProcessStandsInWhenItFits) {
  TempDir dir;
  ScopedCurrentDir in_dir(dir.root());
  char folder[1024];
  const size_t length = CurrentFolder(folder, sizeof(folder));
  ASSERT_GT(length, 0u);
  EXPECT_EQ(strlen(folder), length);
  EXPECT_TRUE(fs::equivalent(fs::path(folder), dir.root())) << folder;

  // Exactly its length and the NUL fit; one byte less does not.
  char exact[1024];
  EXPECT_EQ(CurrentFolder(exact, length + 1), length);
  EXPECT_EQ(std::string(exact), std::string(folder));
  EXPECT_EQ(CurrentFolder(exact, length), 0u);
  EXPECT_EQ(CurrentFolder(nullptr, sizeof(exact)), 0u);
  EXPECT_EQ(CurrentFolder(exact, 0), 0u);
}

DWORD WINAPI FailingCurrentDirectory(DWORD, LPSTR) { return 0; }

TEST(CurrentFolderTest, AFolderTheSystemCannotTellRefusesRelativeDictionaryNames) {
  g_file_calls.get_current_directory = FailingCurrentDirectory;
  char folder[1024];
  const size_t length = CurrentFolder(folder, sizeof(folder));
  char resolved[kDictPathSize];
  const bool relative = ResolveDictPath("dict.txt", resolved);
  const bool rooted = ResolveDictPath("sub\\dict.txt", resolved);
  RestoreFileCalls();
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(relative);
  EXPECT_TRUE(rooted);  // a name with a backslash never asks for the folder
  EXPECT_EQ(std::string(resolved), "sub\\dict.txt");
}

}  // namespace
}  // namespace raro_test
