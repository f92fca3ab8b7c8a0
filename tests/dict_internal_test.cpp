// The table operations the tool takes from the library: removing an entry and emptying a
// dictionary, on tables made by edits and by loads, with lookups, a match in progress, later
// edits and a save and reload of the result.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "dict/DictInternal.h"
#include "raro_rev/VPHStringDict.h"
#include "tests/TestSupport.h"

namespace {

std::vector<std::string> Keys(const VPHStringDict& dict) {
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < dict.count; ++i) keys.emplace_back(dict.entries[i].eng);
  return keys;
}

// count, pool_capacity, pool_used, table_capacity.
std::vector<uint32_t> Counters(const VPHStringDict& dict) {
  return {dict.count, dict.pool_capacity, dict.pool_used, dict.table_capacity};
}

bool IsZeroRecord(const DictEntry& e) {
  const DictEntry zero{};
  return std::memcmp(&e, &zero, sizeof(DictEntry)) == 0;
}

// The text the writer makes of `keys`, each key's Chinese text "C" + key and remark "R" + key.
std::string TextDictionary(const std::vector<std::string>& keys) {
  std::string text = "header\r\n\r\n\r\n";
  for (const std::string& k : keys) {
    text += "\r\ndurmo_res_No.00000000\r\ndurmo_res_ENG_Start\r\n" + k +
            "\r\ndurmo_res_ENG_End\r\ndurmo_res_CHI_Start\r\nC" + k +
            "\r\ndurmo_res_CHI_End\r\ndurmo_res_Remark00_Start\r\nR" + k +
            "\r\ndurmo_res_Remark00_End\r\n";
  }
  return text + "\r\n\r\n\r\ndurmo_res_All_End\r\n";
}

TEST(RemoveEntryAt, RemovesOneRecordAndKeepsTheRestInOrder) {
  struct {
    uint32_t index;
    std::vector<std::string> left;
  } const cases[] = {
      {0, {"b", "c", "d"}},
      {1, {"a", "c", "d"}},
      {3, {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("index " + std::to_string(c.index));
    VPHStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBuffer(TextDictionary({"a", "b", "c", "d"}).c_str()), 4);
    std::vector<DictEntry> before(dict.entries, dict.entries + dict.count);
    const uint32_t pool_used = dict.pool_used;

    EXPECT_TRUE(RemoveEntryAt(dict, c.index));
    EXPECT_EQ(dict.count, 3u);
    EXPECT_EQ(Keys(dict), c.left);
    // The records move, the texts stay where they were in the pool.
    for (uint32_t i = 0; i < dict.count; ++i) {
      const DictEntry& was = before[i < c.index ? i : i + 1];
      EXPECT_EQ(dict.entries[i].eng, was.eng);
      EXPECT_EQ(dict.entries[i].chi, was.chi);
      EXPECT_EQ(dict.entries[i].remark, was.remark);
      EXPECT_EQ(dict.entries[i].chi_len, was.chi_len);
    }
    EXPECT_EQ(dict.pool_used, pool_used);
    EXPECT_TRUE(IsZeroRecord(dict.entries[dict.count]));
    // The searches still find every key left, and the removed one nowhere.
    for (const std::string& k : c.left) EXPECT_NE(dict.FindEntry(k.c_str()), nullptr) << k;
    const std::string gone = before[c.index].eng;
    EXPECT_EQ(dict.FindEntry(gone.c_str()), nullptr);
    EXPECT_EQ(dict.FindEntryIndex(gone.c_str()), static_cast<int32_t>(c.index));
  }
}

TEST(RemoveEntryAt, RefusesWhatIsNotAnEntry) {
  VPHStringDict fresh;  // no table yet
  EXPECT_FALSE(RemoveEntryAt(fresh, 0));
  EXPECT_EQ(fresh.count, 0u);

  VPHStringDict dict;
  ASSERT_NE(dict.AddEntry("a", "x", ""), nullptr);
  ASSERT_NE(dict.AddEntry("b", "y", ""), nullptr);
  EXPECT_FALSE(RemoveEntryAt(dict, 2));
  EXPECT_FALSE(RemoveEntryAt(dict, 0xFFFFFFFFu));
  EXPECT_EQ(Keys(dict), (std::vector<std::string>{"a", "b"}));

  // Released: count still says 2, but there is no table to remove from.
  dict.Release();
  EXPECT_FALSE(RemoveEntryAt(dict, 0));
  EXPECT_EQ(dict.count, 2u);
}

TEST(RemoveEntryAt, TheLastEntryGoneLeavesAnEmptyTableThatTakesNewEntries) {
  VPHStringDict dict;
  ASSERT_NE(dict.AddEntry("only", "x", "r"), nullptr);
  ASSERT_TRUE(RemoveEntryAt(dict, 0));
  EXPECT_EQ(dict.count, 0u);
  EXPECT_EQ(dict.FindEntry("only"), nullptr);
  EXPECT_FALSE(RemoveEntryAt(dict, 0));
  ASSERT_NE(dict.AddEntry("next", "y", ""), nullptr);
  ASSERT_NE(dict.AddEntry("also", "z", ""), nullptr);
  EXPECT_EQ(Keys(dict), (std::vector<std::string>{"also", "next"}));
  EXPECT_STREQ(dict.FindEntry("next")->chi, "y");
}

TEST(RemoveEntryAt, AMatchInProgressGoesOn) {
  VPHStringDict dict;
  ASSERT_NE(dict.AddEntry("a", "1", ""), nullptr);
  ASSERT_NE(dict.AddEntry("ab cd", "xyz12345", ""), nullptr);
  char out[64] = {};
  ASSERT_EQ(dict.MatchNextPrefix("ab", out, sizeof(out)), 1);
  ASSERT_TRUE(RemoveEntryAt(dict, 0));  // "a", in front of the matched entry
  EXPECT_EQ(dict.MatchNextPrefix("cd", out, sizeof(out)), 2);
  EXPECT_STREQ(out, "z12345");
}

TEST(RemoveEntryAt, ASavedTableLoadsWithoutTheEntry) {
  raro_test::TempDir dir;
  const std::string file = dir.Path("d.txt");
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTBuffer(TextDictionary({"a", "b", "c"}).c_str()), 3);
  ASSERT_TRUE(RemoveEntryAt(dict, 1));
  ASSERT_GT(dict.SaveToTXTFileA(file.c_str()), 0);

  VPHStringDict again;
  ASSERT_EQ(again.LoadFromTXTFileA(file.c_str()), 2);
  EXPECT_EQ(Keys(again), (std::vector<std::string>{"a", "c"}));
  EXPECT_STREQ(again.entries[1].chi, "Cc");
  EXPECT_STREQ(again.entries[1].remark, "Rc");
}

TEST(EmptyDictionary, FreesTheContentAndKeepsPathAndDataSize) {
  raro_test::TempDir dir;
  const std::string file = dir.Path("d.txt");
  raro_test::WriteBytes(file, TextDictionary({"a", "ab cd"}));
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTFileA(file.c_str()), 2);
  char out[16] = {};
  ASSERT_EQ(dict.MatchNextPrefix("ab", out, sizeof(out)), 1);  // a match in progress
  const std::string path = dict.path;
  const int32_t data_size = dict.GetDataSize();

  EmptyDictionary(dict);
  EXPECT_EQ(Counters(dict), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_TRUE(dict.pool == nullptr && dict.table_block == nullptr && dict.entries == nullptr);
  EXPECT_EQ(dict.cursor_key, kSharedEmptyText);
  EXPECT_EQ(dict.cursor_text, kSharedEmptyText);
  EXPECT_EQ(std::string(dict.path), path);
  EXPECT_EQ(dict.GetDataSize(), data_size);
  EXPECT_EQ(dict.FindEntry("a"), nullptr);
  EXPECT_EQ(dict.FindEntryIndex("a"), -1);

  EmptyDictionary(dict);  // a second time changes nothing
  EXPECT_EQ(dict.count, 0u);
  EXPECT_EQ(dict.pool, nullptr);

  // The next edit starts a fresh store, and a reload brings the file back.
  ASSERT_NE(dict.AddEntry("new", "x", ""), nullptr);
  EXPECT_EQ(Keys(dict), (std::vector<std::string>{"new"}));
  EXPECT_EQ(dict.ReloadTXTFile(), 2);
  EXPECT_EQ(Keys(dict), (std::vector<std::string>{"a", "ab cd"}));
}

TEST(EmptyDictionary, AfterReleaseTheCountersGoToo) {
  VPHStringDict dict;
  ASSERT_NE(dict.AddEntry("a", "x", ""), nullptr);
  dict.Release();
  ASSERT_EQ(dict.count, 1u);  // stale, with no table behind it
  EmptyDictionary(dict);
  EXPECT_EQ(Counters(dict), (std::vector<uint32_t>{0, 0, 0, 0}));
  EXPECT_EQ(dict.InsertBlankEntry(0), 1u);
  EXPECT_EQ(dict.SetENGText(0, "k"), 1);
  EXPECT_STREQ(dict.entries[0].eng, "k");
}

}  // namespace
