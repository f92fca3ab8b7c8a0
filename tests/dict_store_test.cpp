// The store: construction, Release, and how the pool and the table grow and carry their content.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "raro_rev/VPHStringDict.h"

namespace {

bool InPool(const VPHStringDict& dict, const char* p) {
  return p >= dict.pool && p < dict.pool + dict.pool_capacity + 4;
}

TEST(DictStore, NewDictionaryIsEmpty) {
  VPHStringDict dict;
  EXPECT_EQ(std::string(dict.path, sizeof(dict.path)), std::string(sizeof(dict.path), '\0'));
  EXPECT_NE(dict.pool, nullptr);
  EXPECT_NE(dict.table_block, nullptr);
  EXPECT_EQ(dict.entries, nullptr);
  EXPECT_EQ(dict.count, 0u);
  EXPECT_EQ(dict.data_size, 0);
  EXPECT_EQ(dict.GetDataSize(), 0);
  EXPECT_EQ(dict.pool_capacity, 0u);
  EXPECT_EQ(dict.pool_used, 0u);
  EXPECT_EQ(dict.table_capacity, 0u);
  EXPECT_EQ(dict.cursor_key, kSharedEmptyText);
  EXPECT_EQ(dict.cursor_text, kSharedEmptyText);
  EXPECT_EQ(dict.FindEntry("a"), nullptr);
  EXPECT_EQ(dict.FindEntryIndex("a"), -1);
  EXPECT_EQ(dict.FindEntryById(0), nullptr);
}

TEST(DictStore, ReleaseFreesBlocksAndKeepsCounters) {
  VPHStringDict dict;
  for (const char* key : {"a", "b", "c"}) ASSERT_NE(dict.AddEntry(key, "x", "y"), nullptr);
  const uint32_t pool_capacity = dict.pool_capacity;
  const uint32_t pool_used = dict.pool_used;
  const uint32_t table_capacity = dict.table_capacity;
  const int32_t data_size = dict.data_size;

  for (int round = 0; round < 2; ++round) {  // a second Release does nothing more
    SCOPED_TRACE(round);
    dict.Release();
    EXPECT_EQ(dict.pool, nullptr);
    EXPECT_EQ(dict.table_block, nullptr);
    EXPECT_EQ(dict.entries, nullptr);
    EXPECT_EQ(dict.count, 3u);
    EXPECT_EQ(dict.pool_capacity, pool_capacity);
    EXPECT_EQ(dict.pool_used, pool_used);
    EXPECT_EQ(dict.table_capacity, table_capacity);
    EXPECT_EQ(dict.GetDataSize(), data_size);
    // Every reader of the table answers as for an empty dictionary.
    EXPECT_EQ(dict.FindEntry("b"), nullptr);
    EXPECT_EQ(dict.FindEntryIndex("b"), -1);
    EXPECT_EQ(dict.FindEntryById('b'), nullptr);
    char out[16] = "untouched";
    EXPECT_EQ(dict.MatchNextPrefix("", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "untouched");
  }
}

TEST(DictStore, ReleaseOfNewDictionary) {
  VPHStringDict dict;
  dict.Release();
  dict.Release();
  EXPECT_EQ(dict.pool, nullptr);
  EXPECT_EQ(dict.table_block, nullptr);
  EXPECT_EQ(dict.count, 0u);
}

TEST(DictStore, PoolGrowthMovesTextPointers) {
  VPHStringDict dict;
  ASSERT_NE(dict.AddEntry("alpha", "first", "one"), nullptr);
  ASSERT_NE(dict.AddEntry("beta", "", "two"), nullptr);
  ASSERT_EQ(dict.InsertBlankEntry(2), 3u);
  const char* old_pool = dict.pool;
  const uint32_t old_capacity = dict.pool_capacity;

  dict.GrowPool(old_capacity * 2);

  EXPECT_NE(dict.pool, old_pool);
  EXPECT_EQ(dict.pool_capacity, old_capacity * 2);
  EXPECT_EQ(dict.pool_used, old_capacity);  // the room left in the old block is skipped
  struct {
    const char* eng;
    const char* chi;
    const char* remark;
  } const expected[] = {{"alpha", "first", "one"}, {"beta", "", "two"}};
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const DictEntry& e = dict.entries[i];
    EXPECT_TRUE(InPool(dict, e.eng) && InPool(dict, e.chi) && InPool(dict, e.remark));
    EXPECT_STREQ(e.eng, expected[i].eng);
    EXPECT_STREQ(e.chi, expected[i].chi);
    EXPECT_STREQ(e.remark, expected[i].remark);
    EXPECT_EQ(e.eng_len, std::strlen(expected[i].eng));
    EXPECT_EQ(e.chi_len, std::strlen(expected[i].chi));
    EXPECT_EQ(e.remark_len, std::strlen(expected[i].remark));
  }
  const DictEntry& blank = dict.entries[2];
  EXPECT_EQ(blank.eng, kSharedEmptyText);
  EXPECT_EQ(blank.chi, kSharedEmptyText);
  EXPECT_EQ(blank.remark, kSharedEmptyText);
}

TEST(DictStore, PoolGrowthCarriesTheFourBytesBehindTheCapacity) {
  VPHStringDict dict;  // capacity 0 in a 16-byte block
  std::memcpy(dict.pool, "WXYZ", 4);
  dict.GrowPool(8);
  EXPECT_EQ(std::string(dict.pool, 12), std::string("WXYZ") + std::string(8, '\0'));
  EXPECT_EQ(dict.pool_used, 0u);

  std::memcpy(dict.pool + 8, "1234", 4);  // the four bytes behind capacity 8
  dict.GrowPool(20);
  EXPECT_EQ(std::string(dict.pool, 24), std::string("WXYZ") + std::string(4, '\0') + "1234" +
                                            std::string(12, '\0'));
  EXPECT_EQ(dict.pool_used, 8u);
  EXPECT_EQ(dict.pool_capacity, 20u);
}

TEST(DictStore, PoolGrowthAfterReleaseCarriesNothing) {
  VPHStringDict dict;
  ASSERT_NE(dict.AddEntry("a", "b", "c"), nullptr);
  dict.Release();
  dict.GrowPool(32);
  ASSERT_NE(dict.pool, nullptr);
  EXPECT_EQ(dict.pool_capacity, 32u);
  EXPECT_EQ(dict.pool_used, 0u);  // not the stale capacity of the released pool
  EXPECT_EQ(std::string(dict.pool, 36), std::string(36, '\0'));
}

TEST(DictStore, PoolGrowthThatCannotBeRepresentedChangesNothing) {
  VPHStringDict dict;
  ASSERT_NE(dict.AddEntry("a", "b", "c"), nullptr);
  const char* pool = dict.pool;
  const uint32_t capacity = dict.pool_capacity;
  const uint32_t used = dict.pool_used;
  for (uint32_t n : {std::numeric_limits<uint32_t>::max(), std::numeric_limits<uint32_t>::max() - 3}) {
    EXPECT_THROW(dict.GrowPool(n), std::bad_alloc);
    EXPECT_EQ(dict.pool, pool);
    EXPECT_EQ(dict.pool_capacity, capacity);
    EXPECT_EQ(dict.pool_used, used);
    EXPECT_STREQ(dict.entries[0].chi, "b");
  }
}

TEST(DictStore, TableGrowsByTenThousandZeroFilledRecords) {
  VPHStringDict dict;
  dict.GrowTable();
  EXPECT_EQ(dict.table_capacity, 10000u);
  EXPECT_EQ(dict.entries, dict.table_block);
  const DictEntry zero{};
  EXPECT_EQ(std::memcmp(&dict.entries[9999], &zero, sizeof(zero)), 0);

  ASSERT_NE(dict.AddEntry("b", "2", "two"), nullptr);
  ASSERT_NE(dict.AddEntry("a", "1", "one"), nullptr);
  const DictEntry first = dict.entries[0];
  const DictEntry second = dict.entries[1];
  const DictEntry* old_table = dict.table_block;
  dict.GrowTable();
  EXPECT_NE(dict.table_block, old_table);
  EXPECT_EQ(dict.entries, dict.table_block);
  EXPECT_EQ(dict.table_capacity, 20000u);
  EXPECT_EQ(std::memcmp(&dict.entries[0], &first, sizeof(first)), 0);
  EXPECT_EQ(std::memcmp(&dict.entries[1], &second, sizeof(second)), 0);
  EXPECT_EQ(std::memcmp(&dict.entries[2], &zero, sizeof(zero)), 0);
  EXPECT_EQ(std::memcmp(&dict.entries[19999], &zero, sizeof(zero)), 0);
}

TEST(DictStore, TableGrowthThatCannotBeRepresentedChangesNothing) {
  VPHStringDict dict;
  DictEntry* table = dict.table_block;
  // Only the counter is consulted before the growth gives up; count stays 0.
  dict.table_capacity = std::numeric_limits<uint32_t>::max() - 9999;
  EXPECT_THROW(dict.GrowTable(), std::bad_alloc);
  EXPECT_EQ(dict.table_block, table);
  EXPECT_EQ(dict.entries, nullptr);
  EXPECT_EQ(dict.table_capacity, std::numeric_limits<uint32_t>::max() - 9999);
  dict.table_capacity = 0;
}

}  // namespace

namespace {

std::string TextDictionary(const std::vector<std::string>& keys) {
  std::string text = "header\r\n";
  for (const std::string& key : keys) {
    text += "\r\ndurmo_res_No.00000000\r\ndurmo_res_ENG_Start\r\n" + key +
            "\r\ndurmo_res_ENG_End\r\ndurmo_res_CHI_Start\r\nchi-" + key +
            "\r\ndurmo_res_CHI_End\r\ndurmo_res_Remark00_Start\r\nremark\r\n"
            "durmo_res_Remark00_End\r\n";
  }
  return text;
}

TEST(DictStore, FirstAddAfterALoadGrowsBothBlocks) {
  const std::string text = TextDictionary({"a", "b"});
  const uint32_t d = static_cast<uint32_t>(text.size());
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTBuffer(text.c_str()), 2);
  EXPECT_EQ(dict.table_capacity, 2u);
  EXPECT_EQ(dict.pool_capacity, d);
  EXPECT_EQ(dict.pool_used, d);
  EXPECT_EQ(dict.GetDataSize(), static_cast<int32_t>(d));

  DictEntry* entry = dict.AddEntry("c", "hh", "rrr");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(dict.table_capacity, 10002u);
  EXPECT_EQ(dict.pool_capacity, d + 1 + 2 + 3 + 0x10000c);
  EXPECT_EQ(entry->eng - dict.pool, static_cast<ptrdiff_t>(d));
  EXPECT_EQ(dict.GetDataSize(), static_cast<int32_t>(d + 1 + 2 + 3 + 12));
  ASSERT_EQ(dict.count, 3u);
  EXPECT_STREQ(dict.entries[0].chi, "chi-a");  // loaded texts moved with the pool
  EXPECT_STREQ(dict.entries[1].eng, "b");
  EXPECT_STREQ(dict.entries[1].remark, "remark");
  EXPECT_STREQ(dict.entries[2].remark, "rrr");
}

TEST(DictStore, AddAfterALoadWithoutEntriesKeepsThePool) {
  // No marker: the pool holds the text, with no table and no entries.
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTBuffer("no entries here"), 0);
  ASSERT_NE(dict.pool, nullptr);
  const uint32_t d = dict.pool_used;
  DictEntry* entry = dict.AddEntry("k", "", "");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(dict.count, 1u);
  EXPECT_EQ(entry->eng - dict.pool, static_cast<ptrdiff_t>(d));
}

}  // namespace
