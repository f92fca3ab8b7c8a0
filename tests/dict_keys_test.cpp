// Key rules: trimming in both modes, the unsigned byte order, and the search's insertion points.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "raro_rev/VPHStringDict.h"

namespace {

constexpr uint32_t kUnwritten = 0xDEADBEEF;
constexpr int kNull = -1;

struct TrimCase {
  std::string input;
  int mode;
  int result_offset;     // from the buffer's start; kNull for a null result
  std::string buffer;    // the whole buffer afterwards, its NULs included
  uint32_t length;       // kUnwritten when the length must stay unwritten
};

TEST(TrimSpaces, TrimsInPlaceInBothModes) {
  const TrimCase cases[] = {
      {"  ab  ", 0, 2, std::string("  ab\0\0", 6), 2},
      {"  ab  ", 1, 0, std::string("ab\0b\0\0", 6), 2},
      {"ab", 0, 0, "ab", 2},
      {"ab", 1, 0, "ab", 2},
      {"   ", 0, 0, std::string(3, '\0'), 0},
      {"   ", 1, 0, std::string(3, '\0'), 0},
      {"   ", 7, 0, std::string(3, '\0'), 0},  // trims to nothing: the mode does not matter
      {"", 0, 0, "", 0},
      {"", 5, 0, "", 0},
      {"a ", 2, kNull, std::string("a\0", 2), kUnwritten},
      {"a ", -1, kNull, std::string("a\0", 2), kUnwritten},
      {"\tab\r\n ", 0, 0, std::string("\tab\r\n\0", 6), 5},  // only 0x20 is a space
      {" a b ", 0, 1, std::string(" a b\0", 5), 3},
  };
  for (const TrimCase& c : cases) {
    SCOPED_TRACE("input \"" + c.input + "\" mode " + std::to_string(c.mode));
    std::vector<char> buffer(c.input.begin(), c.input.end());
    buffer.push_back('\0');
    uint32_t length = kUnwritten;
    char* result = TrimSpaces(buffer.data(), c.mode, &length);
    if (c.result_offset == kNull) {
      EXPECT_EQ(result, nullptr);
    } else {
      EXPECT_EQ(result, buffer.data() + c.result_offset);
    }
    EXPECT_EQ(std::string(buffer.data(), c.input.size()), c.buffer);
    EXPECT_EQ(length, c.length);
  }
}

TEST(TrimSpaces, NullTextAndNullLength) {
  uint32_t length = kUnwritten;
  EXPECT_EQ(TrimSpaces(nullptr, 0, &length), nullptr);
  EXPECT_EQ(length, kUnwritten);
  char text[] = " x ";
  EXPECT_EQ(TrimSpaces(text, 0, nullptr), text + 1);
  EXPECT_STREQ(text + 1, "x");
}

TEST(CompareKeys, UnsignedByteOrder) {
  struct {
    const char* a;
    const char* b;
    int32_t expected;
  } const cases[] = {
      {"abc", "abc", 1}, {"ab", "abc", 2}, {"abc", "ab", 3},   {"", "", 1},
      {"Z", "a", 2},     {"\xB0", "z", 3}, {"ab c", "abd", 2}, {"", "a", 2},
      {"\xFF", "\x80", 3}, {"\tab", "ab", 2},
  };
  VPHStringDict dict;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(dict.CompareKeys(c.a, c.b), c.expected);
  }
}

class SearchKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* key : {"a", "c", "e"}) ASSERT_NE(dict_.AddEntry(key, "", ""), nullptr);
  }
  VPHStringDict dict_;
};

TEST_F(SearchKeyTest, FoundIndexOrInsertionPoint) {
  struct {
    const char* key;
    bool found;
    uint32_t index;
  } const cases[] = {
      {"a", true, 0},  {"c", true, 1},  {"e", true, 2},  {"", false, 0},  {"0", false, 0},
      {"b", false, 1}, {"d", false, 2}, {"f", false, 3}, {"aa", false, 1}, {"\xB0", false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    uint32_t index = 99;
    EXPECT_EQ(dict_.SearchKey(c.key, &index), c.found);
    EXPECT_EQ(index, c.index);
  }
}

TEST_F(SearchKeyTest, WithoutTableReportsAbsentAtZero) {
  VPHStringDict fresh;
  uint32_t index = 99;
  EXPECT_FALSE(fresh.SearchKey("a", &index));
  EXPECT_EQ(index, 0u);

  // A table of no entries: hi wraps to all ones at once.
  fresh.GrowTable();
  ASSERT_NE(fresh.entries, nullptr);
  index = 99;
  EXPECT_FALSE(fresh.SearchKey("", &index));
  EXPECT_EQ(index, 0u);

  // A released dictionary keeps its count while the table is gone.
  dict_.Release();
  ASSERT_EQ(dict_.count, 3u);
  index = 99;
  EXPECT_FALSE(dict_.SearchKey("c", &index));
  EXPECT_EQ(index, 0u);
}

}  // namespace
