// The fuzzy matcher of update-po: its bit-parallel common-subsequence count against the plain
// dynamic program, its similarity, and what a search over an index finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "raro-rev/po/FuzzyMatch.h"

namespace raro_test {
namespace {

size_t PlainCommonSubsequence(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < b.size(); ++j) {
      next[j + 1] = a[i] == b[j] ? row[j] + 1 : std::max(row[j + 1], next[j]);
    }
    std::swap(row, next);
  }
  return row[b.size()];
}

TEST(FuzzyMatch, CommonSubsequenceAgreesWithThePlainDynamicProgram) {
  struct Case {
    std::string a, b;
    size_t expected;
  };
  for (const Case& c : std::vector<Case>{{"", "", 0},
                                         {"abc", "", 0},
                                         {"Say \"hi\"", "Say \"hello\"", 7},
                                         {"Load Game", "Save Game", 6},
                                         {"abc", "xyz", 0},
                                         {"\xE5\x8F\x96\xE6\xB6\x88", "\xE5\x8F\x96", 3}}) {
    EXPECT_EQ(CommonSubsequenceLength(c.a, c.b), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(CommonSubsequenceLength(c.b, c.a), c.expected) << c.b << " / " << c.a;
  }
  // Lengths across the 64-bit words of the count, over a small alphabet (long subsequences)
  // and all byte values.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const int alphabet = round % 2 == 0 ? 4 : 256;
    auto make = [&](size_t length) {
      std::string s(length, '\0');
      for (char& c : s) c = static_cast<char>('a' + random() % alphabet);
      return s;
    };
    const std::string a = make(random() % 200), b = make(random() % 200);
    ASSERT_EQ(CommonSubsequenceLength(a, b), PlainCommonSubsequence(a, b)) << a << " / " << b;
  }
}

TEST(FuzzyMatch, SimilarityIsTheShareOfBytesKeptByADiff) {
  EXPECT_DOUBLE_EQ(KeySimilarity("", ""), 1.0);
  EXPECT_DOUBLE_EQ(KeySimilarity("Options", "Options"), 1.0);
  EXPECT_DOUBLE_EQ(KeySimilarity("abc", "xyz"), 0.0);
  EXPECT_DOUBLE_EQ(KeySimilarity("Load Game", "Save Game"), 12.0 / 18.0);
}

TEST(FuzzyMatch, SearchFindsTheClosestOldKeyFirstAmongEquals) {
  const FuzzyIndex index = BuildFuzzyIndex({"Exit Game", "Say \"hi\"", "Load Game",
                                            "Save Game", "Sound Volume", "OK", "Load Game"});
  struct Case {
    std::string key;
    size_t expected;
  };
  for (const Case& c : std::vector<Case>{
           {"Say \"hello\"", 1},
           {"Quit Game", 0},
           {"Load the Game", 2},        // the first of the two equal keys
           {"Load game", 2},            // case is a difference, though a small one
           {"Sound volume:", 4},
           {"OK!", 5},                  // short keys have trigrams too
           {"Zyx", kNoCloseKey},
           {"The door is locked.", kNoCloseKey},
       }) {
    SCOPED_TRACE(c.key);
    double similarity = 0;
    const size_t found = FindClosestKey(index, c.key, kFuzzyThreshold, &similarity);
    EXPECT_EQ(found, c.expected);
    if (found != kNoCloseKey) {
      EXPECT_DOUBLE_EQ(similarity, KeySimilarity(c.key, index.keys[found]));
      EXPECT_GE(similarity, kFuzzyThreshold);
    }
  }
  // The threshold decides.
  EXPECT_EQ(FindClosestKey(index, "Save the Game", 0.9), kNoCloseKey);
  EXPECT_EQ(FindClosestKey(BuildFuzzyIndex({}), "Options"), kNoCloseKey);
}

}  // namespace
}  // namespace raro_test
