// Edits: AddEntry's order and pool layout, blank entries, the Set methods' in-place and appended
// texts, growth rules, texts taken from the dictionary's own pool, and edits after Release.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "raro_rev/VPHStringDict.h"

namespace {

constexpr uint32_t kMegabyte = 0x100000;
constexpr uint32_t kMax32 = std::numeric_limits<uint32_t>::max();

std::vector<std::string> Keys(const VPHStringDict& dict) {
  std::vector<std::string> keys;
  for (uint32_t i = 0; i < dict.count; ++i) keys.emplace_back(dict.entries[i].eng);
  return keys;
}

uint32_t Offset(const VPHStringDict& dict, const char* p) {
  return static_cast<uint32_t>(p - dict.pool);
}

TEST(DictEditing, AddEntryKeepsKeyOrder) {
  VPHStringDict dict;
  for (const char* key : {"b", "a", "c", " 0 ", "\xB0", "ab"}) ASSERT_NE(dict.AddEntry(key, "", ""), nullptr);
  EXPECT_EQ(Keys(dict), (std::vector<std::string>{"0", "a", "ab", "b", "c", "\xB0"}));
}

TEST(DictEditing, AddEntryLayoutInANewPool) {
  VPHStringDict dict;
  // Key as passed: 2 leading and 1 trailing space (K = 6); H = 3; R = 2.
  DictEntry* entry = dict.AddEntry("  key ", "chi", "re");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(dict.table_capacity, 10000u);
  EXPECT_EQ(dict.pool_capacity, 6u + 3 + 2 + 0x10000c);
  EXPECT_EQ(dict.count, 1u);
  EXPECT_EQ(Offset(dict, entry->eng), 2u);
  EXPECT_EQ(Offset(dict, entry->chi), 2u + 3 + 4);
  EXPECT_EQ(Offset(dict, entry->remark), 2u + 3 + 4 + 3 + 4);
  EXPECT_EQ(entry->eng_len, 3u);
  EXPECT_EQ(entry->chi_len, 3u);
  EXPECT_EQ(entry->remark_len, 2u);
  EXPECT_EQ(dict.pool_used, 2u + 3 + 3 + 2 + 12);
  EXPECT_EQ(dict.GetDataSize(), static_cast<int32_t>(dict.pool_used));
  EXPECT_EQ(std::string(dict.pool, dict.pool_used),
            std::string("  key\0\0\0\0chi\0\0\0\0re\0\0\0\0", 22));

  // The next entry begins 4 bytes behind the last character of the one before.
  DictEntry* next = dict.AddEntry("z", "1", "2");
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(Offset(dict, next->eng), 22u);
}

TEST(DictEditing, AddEntryDefaultsAndEmptyTexts) {
  VPHStringDict dict;
  DictEntry* entry = dict.AddEntry(" ab", nullptr, nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->eng, "ab");
  EXPECT_EQ(entry->eng_len, 2u);
  EXPECT_STREQ(entry->chi, " ab");  // the key as passed, its space included
  EXPECT_EQ(entry->chi_len, 3u);
  EXPECT_STREQ(entry->remark, " ab");
  EXPECT_EQ(entry->remark_len, 3u);

  entry = dict.AddEntry("cd", "", nullptr);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->chi, "");
  EXPECT_EQ(entry->chi_len, 0u);
  EXPECT_STREQ(entry->remark, "cd");

  EXPECT_EQ(dict.AddEntry(nullptr, "x", "y"), nullptr);
  EXPECT_EQ(dict.count, 2u);
}

TEST(DictEditing, AddEntryOfAPresentKeyReturnsItUnchanged) {
  VPHStringDict dict;
  DictEntry* first = dict.AddEntry("ab", "one", "first");
  ASSERT_NE(first, nullptr);
  const uint32_t used = dict.pool_used;
  DictEntry* again = dict.AddEntry("  ab ", "two", "second");
  EXPECT_EQ(again, first);
  EXPECT_STREQ(again->chi, "one");
  EXPECT_STREQ(again->remark, "first");
  EXPECT_EQ(dict.count, 1u);
  EXPECT_EQ(dict.pool_used, used);
  EXPECT_EQ(dict.GetDataSize(), static_cast<int32_t>(used));
}

TEST(DictEditing, KeysWithLeadingSpacesReadBackIntact) {
  VPHStringDict dict;
  ASSERT_NE(dict.AddEntry("     five", "5", "r5"), nullptr);
  ASSERT_NE(dict.AddEntry("six", "6", "r6"), nullptr);
  ASSERT_EQ(dict.count, 2u);
  EXPECT_STREQ(dict.entries[0].eng, "five");
  EXPECT_STREQ(dict.entries[0].chi, "5");
  EXPECT_STREQ(dict.entries[0].remark, "r5");
  EXPECT_STREQ(dict.entries[1].eng, "six");
  EXPECT_STREQ(dict.entries[1].chi, "6");
  EXPECT_STREQ(dict.entries[1].remark, "r6");
}

TEST(DictEditing, AddEntryGrowsWhenTheTextsWouldReachTheCapacity) {
  // After a first entry the room left is known; K + H + R + 12 equal to it still grows.
  struct {
    uint32_t shortfall;  // bytes by which the new texts fall short of the room left
    bool grows;
  } const cases[] = {{0, true}, {1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortfall);
    VPHStringDict dict;
    ASSERT_NE(dict.AddEntry("a", "", ""), nullptr);
    const uint32_t capacity = dict.pool_capacity;
    const uint32_t room = capacity - dict.pool_used;
    const std::string chi(room - 12 - 1 - c.shortfall, 'x');
    DictEntry* entry = dict.AddEntry("b", chi.c_str(), "");
    ASSERT_NE(entry, nullptr);
    if (c.grows) {
      EXPECT_EQ(dict.pool_capacity, capacity + 1 + chi.size() + 0x10000c);
      EXPECT_EQ(Offset(dict, entry->eng), capacity);
    } else {
      EXPECT_EQ(dict.pool_capacity, capacity);
      EXPECT_EQ(dict.pool_used, capacity - 1);
    }
    EXPECT_EQ(entry->chi, chi);
  }
}

TEST(DictEditing, TextsFromTheOwnPoolSurviveItsGrowth) {
  VPHStringDict dict;
  const std::string big(kMegabyte, 'x');
  ASSERT_NE(dict.AddEntry("a", big.c_str(), "zz"), nullptr);
  const char* old_pool = dict.pool;
  // Key and chi both lie in the pool; the growth for them frees the block they lie in.
  DictEntry* copy = dict.AddEntry(dict.entries[0].remark, dict.entries[0].chi, nullptr);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(dict.pool, old_pool);
  EXPECT_STREQ(copy->eng, "zz");
  EXPECT_EQ(copy->chi, big);
  EXPECT_STREQ(copy->remark, "zz");
  EXPECT_EQ(dict.entries[0].chi, big);

  // The same for the Set methods: entry 0's chi into entry 1's remark, growing the pool again.
  old_pool = dict.pool;
  ASSERT_GE(dict.pool_used + kMegabyte + 4, dict.pool_capacity);
  EXPECT_EQ(dict.SetRemarkText(1, dict.entries[0].chi), 1);
  EXPECT_NE(dict.pool, old_pool);
  EXPECT_EQ(dict.entries[1].remark, big);
  old_pool = dict.pool;
  EXPECT_EQ(dict.SetENGText(0, dict.entries[1].remark), 1);  // the doubling rule of the key
  EXPECT_NE(dict.pool, old_pool);
  EXPECT_EQ(dict.entries[0].eng, big);
}

TEST(DictEditing, InPlaceTextMayOverlapTheOneItReplaces) {
  VPHStringDict dict;
  ASSERT_NE(dict.AddEntry("k", "abcdef", "r"), nullptr);
  const uint32_t used = dict.pool_used;
  EXPECT_EQ(dict.SetCHIText(0, dict.entries[0].chi + 2), 1);
  EXPECT_STREQ(dict.entries[0].chi, "cdef");
  EXPECT_EQ(dict.entries[0].chi_len, 4u);
  EXPECT_EQ(dict.pool_used, used);
}

TEST(DictEditing, InsertBlankEntry) {
  VPHStringDict dict;
  EXPECT_EQ(dict.InsertBlankEntry(5), 1u);  // behind the last entry
  EXPECT_EQ(dict.table_capacity, 10000u);
  EXPECT_EQ(dict.pool_used, 0u);
  EXPECT_EQ(dict.GetDataSize(), 0);

  VPHStringDict abc;
  for (const char* key : {"a", "b", "c"}) ASSERT_NE(abc.AddEntry(key, "", ""), nullptr);
  const int32_t data_size = abc.GetDataSize();
  EXPECT_EQ(abc.InsertBlankEntry(1), 4u);
  EXPECT_EQ(Keys(abc), (std::vector<std::string>{"a", "", "b", "c"}));
  const DictEntry& blank = abc.entries[1];
  EXPECT_EQ(blank.eng, kSharedEmptyText);
  EXPECT_EQ(blank.chi, kSharedEmptyText);
  EXPECT_EQ(blank.remark, kSharedEmptyText);
  EXPECT_EQ(blank.eng_len + blank.chi_len + blank.remark_len, 0u);
  EXPECT_EQ(abc.GetDataSize(), data_size);
  EXPECT_EQ(abc.InsertBlankEntry(4), 5u);
  EXPECT_EQ(abc.InsertBlankEntry(kMax32), 6u);
  EXPECT_EQ(Keys(abc), (std::vector<std::string>{"a", "", "b", "c", "", ""}));
}

TEST(DictEditing, SetTextsInPlaceOrAppended) {
  using Setter = int32_t (VPHStringDict::*)(uint32_t, const char*);
  struct {
    const char* name;
    Setter set;
    char* DictEntry::*text;
    uint32_t DictEntry::*length;
  } const fields[] = {
      {"eng", &VPHStringDict::SetENGText, &DictEntry::eng, &DictEntry::eng_len},
      {"chi", &VPHStringDict::SetCHIText, &DictEntry::chi, &DictEntry::chi_len},
      {"remark", &VPHStringDict::SetRemarkText, &DictEntry::remark, &DictEntry::remark_len},
  };
  struct {
    uint32_t index;        // as passed; 7 is beyond the end and means the last entry
    const char* text;      // null is the empty text
    uint32_t changed;      // the entry that changes
    bool in_place;
  } const cases[] = {
      {0, "xy", 0, true},      // shorter than "abc"
      {0, "xyz", 0, false},    // the same length is appended
      {0, "wxyz", 0, false},
      {7, "q", 1, true},       // beyond the end: the last entry
      {1, nullptr, 1, true},   // null empties a text in place
      {0, "", 0, true},
  };
  for (const auto& f : fields) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(f.name) + " index " + std::to_string(c.index) + " text " +
                   (c.text ? c.text : "(null)"));
      VPHStringDict dict;
      ASSERT_NE(dict.AddEntry("abc", "abc", "abc"), nullptr);
      ASSERT_NE(dict.AddEntry("def", "def", "def"), nullptr);
      const DictEntry other_before = dict.entries[1 - c.changed];
      char* const before = dict.entries[c.changed].*f.text;
      const uint32_t used = dict.pool_used;
      const uint32_t capacity = dict.pool_capacity;
      const std::string expected = c.text ? c.text : "";

      EXPECT_EQ((dict.*f.set)(c.index, c.text), 1);
      const DictEntry& e = dict.entries[c.changed];
      EXPECT_EQ(std::string(e.*f.text), expected);
      EXPECT_EQ(e.*f.length, expected.size());
      EXPECT_EQ(dict.pool_capacity, capacity);
      if (c.in_place) {
        EXPECT_EQ(e.*f.text, before);
        EXPECT_EQ(dict.pool_used, used);
      } else {
        EXPECT_EQ(e.*f.text, dict.pool + used);
        EXPECT_EQ(dict.pool_used, used + expected.size() + 4);
      }
      EXPECT_EQ(dict.GetDataSize(), static_cast<int32_t>(dict.pool_used));
      EXPECT_EQ(std::memcmp(&dict.entries[1 - c.changed], &other_before, sizeof(DictEntry)), 0);
    }
  }
}

TEST(DictEditing, SetTextGrowthRules) {
  // Texts that would end exactly at the capacity still grow the pool.
  struct {
    bool key;             // SetENGText doubles; the others add 1 MiB
    uint32_t shortfall;   // bytes by which n + 4 falls short of the room left
    bool grows;
  } const cases[] = {{true, 0, true}, {true, 1, false}, {false, 0, true}, {false, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.key ? "eng" : "chi") + " shortfall " + std::to_string(c.shortfall));
    VPHStringDict dict;
    ASSERT_NE(dict.AddEntry("a", "b", "c"), nullptr);
    const uint32_t capacity = dict.pool_capacity;
    const uint32_t used = dict.pool_used;
    const std::string text(capacity - used - 4 - c.shortfall, 't');
    EXPECT_EQ(c.key ? dict.SetENGText(0, text.c_str()) : dict.SetCHIText(0, text.c_str()), 1);
    const uint64_t n = text.size();
    if (!c.grows) {
      EXPECT_EQ(dict.pool_capacity, capacity);
      EXPECT_EQ(dict.pool_used, used + n + 4);
    } else {
      EXPECT_EQ(dict.pool_capacity, c.key ? 2 * capacity + n + 4 : capacity + n + 0x100004);
      EXPECT_EQ(dict.pool_used, capacity + n + 4);  // appended at the old capacity
    }
    EXPECT_EQ(c.key ? dict.entries[0].eng : dict.entries[0].chi, text);
    EXPECT_STREQ(c.key ? dict.entries[0].chi : dict.entries[0].eng, c.key ? "b" : "a");
  }
}

TEST(DictEditing, SetENGTextCanBreakTheOrder) {
  VPHStringDict dict;
  for (const char* key : {"a", "b", "c"}) ASSERT_NE(dict.AddEntry(key, "", ""), nullptr);
  EXPECT_EQ(dict.SetENGText(0, "  z"), 1);
  EXPECT_STREQ(dict.entries[0].eng, "  z");  // neither trimmed nor moved
  EXPECT_EQ(dict.SetENGText(0, "z"), 1);
  EXPECT_EQ(dict.FindEntry("z"), nullptr);
  EXPECT_EQ(dict.FindEntryIndex("z"), 3);
}

TEST(DictEditing, SetWithoutEntriesChangesNothing) {
  using Setter = int32_t (VPHStringDict::*)(uint32_t, const char*);
  for (Setter set : {&VPHStringDict::SetENGText, &VPHStringDict::SetCHIText,
                     &VPHStringDict::SetRemarkText}) {
    VPHStringDict fresh;
    EXPECT_EQ((fresh.*set)(0, "text"), 0);
    EXPECT_EQ(fresh.pool_used, 0u);
    EXPECT_EQ(fresh.GetDataSize(), 0);
    EXPECT_EQ(fresh.count, 0u);

    fresh.GrowTable();  // a table, but no entry in it
    EXPECT_EQ((fresh.*set)(3, "text"), 0);
    EXPECT_EQ(fresh.pool_used, 0u);

    VPHStringDict released;
    ASSERT_NE(released.AddEntry("a", "b", "c"), nullptr);
    const uint32_t used = released.pool_used;
    released.Release();
    EXPECT_EQ((released.*set)(0, "longer text"), 0);
    EXPECT_EQ(released.pool, nullptr);
    EXPECT_EQ(released.entries, nullptr);
    EXPECT_EQ(released.pool_used, used);
    EXPECT_EQ(released.count, 1u);
  }
}

TEST(DictEditing, AddAfterReleaseStartsAFreshStore) {
  VPHStringDict dict;
  for (const char* key : {"a", "b", "c"}) ASSERT_NE(dict.AddEntry(key, "1", "2"), nullptr);
  dict.Release();
  DictEntry* entry = dict.AddEntry("k", "hh", "rrr");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(dict.count, 1u);
  EXPECT_EQ(dict.table_capacity, 10000u);
  EXPECT_EQ(dict.pool_capacity, 1u + 2 + 3 + 0x10000c);
  EXPECT_EQ(Offset(dict, entry->eng), 0u);
  EXPECT_EQ(dict.pool_used, 1u + 2 + 3 + 12);
  EXPECT_EQ(dict.GetDataSize(), static_cast<int32_t>(dict.pool_used));
  EXPECT_EQ(Keys(dict), (std::vector<std::string>{"k"}));
  EXPECT_STREQ(entry->remark, "rrr");
}

TEST(DictEditing, BlankAfterReleaseStartsAFreshStore) {
  VPHStringDict dict;
  for (const char* key : {"a", "b", "c"}) ASSERT_NE(dict.AddEntry(key, "1", "2"), nullptr);
  dict.Release();
  EXPECT_EQ(dict.InsertBlankEntry(1), 1u);
  EXPECT_EQ(dict.table_capacity, 10000u);
  EXPECT_EQ(dict.GetDataSize(), 0);
  ASSERT_NE(dict.pool, nullptr);
  // The blank entry stays when the store is edited further.
  ASSERT_NE(dict.AddEntry("x", "y", "z"), nullptr);
  EXPECT_EQ(Keys(dict), (std::vector<std::string>{"", "x"}));
  EXPECT_EQ(dict.SetCHIText(0, "filled"), 1);
  EXPECT_STREQ(dict.entries[0].chi, "filled");
}

// Growths whose sizes do not fit their 32-bit fields fail as an allocation failure would. The
// counters are set by hand: only they are read before the growth gives up.
class DictEditingOverflow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(dict_.AddEntry("a", "b", "c"), nullptr);
    saved_ = Snapshot();
  }
  void TearDown() override {
    dict_.pool_capacity = saved_.pool_capacity;
    dict_.pool_used = saved_.pool_used;
    dict_.table_capacity = saved_.table_capacity;
    dict_.count = saved_.count;
  }
  struct State {
    char* pool;
    DictEntry* table;
    uint32_t pool_capacity, pool_used, table_capacity, count;
    int32_t data_size;
    DictEntry first;
  };
  State Snapshot() const {
    return {dict_.pool,           dict_.table_block, dict_.pool_capacity,
            dict_.pool_used,      dict_.table_capacity, dict_.count,
            dict_.data_size,      dict_.entries[0]};
  }
  void ExpectUnchanged(const State& before) const {
    const State now = Snapshot();
    EXPECT_EQ(now.pool, before.pool);
    EXPECT_EQ(now.table, before.table);
    EXPECT_EQ(now.pool_capacity, before.pool_capacity);
    EXPECT_EQ(now.pool_used, before.pool_used);
    EXPECT_EQ(now.table_capacity, before.table_capacity);
    EXPECT_EQ(now.count, before.count);
    EXPECT_EQ(now.data_size, before.data_size);
    EXPECT_EQ(std::memcmp(&now.first, &before.first, sizeof(DictEntry)), 0);
  }
  VPHStringDict dict_;
  State saved_{};
};

TEST_F(DictEditingOverflow, AddEntryPoolGrowth) {
  dict_.pool_capacity = dict_.pool_used = kMax32 - 0x100000;
  const State before = Snapshot();
  EXPECT_EQ(dict_.AddEntry("b", "c", "d"), nullptr);
  ExpectUnchanged(before);
}

TEST_F(DictEditingOverflow, AddEntryAndBlankTableGrowth) {
  dict_.pool_capacity = kMax32 - 4;  // room enough: no pool growth
  dict_.table_capacity = kMax32 - 9999;
  dict_.count = dict_.table_capacity - 2;
  const State before = Snapshot();
  EXPECT_EQ(dict_.AddEntry("b", "c", "d"), nullptr);
  ExpectUnchanged(before);
  EXPECT_THROW(dict_.InsertBlankEntry(0), std::bad_alloc);
  ExpectUnchanged(before);
}

TEST_F(DictEditingOverflow, SetTextPoolGrowth) {
  // 2 x capacity overflows for the key; capacity + 1 MiB for the other texts.
  dict_.pool_capacity = dict_.pool_used = 0x80000000u;
  State before = Snapshot();
  EXPECT_THROW(dict_.SetENGText(0, "longer"), std::bad_alloc);
  ExpectUnchanged(before);

  dict_.pool_capacity = dict_.pool_used = kMax32 - 0x100000;
  before = Snapshot();
  EXPECT_THROW(dict_.SetCHIText(0, "longer"), std::bad_alloc);
  EXPECT_THROW(dict_.SetRemarkText(0, "longer"), std::bad_alloc);
  ExpectUnchanged(before);
}

TEST(DictEditing, ReservedOperationDoesNothing) {
  const int32_t cases[][5] = {{0, 0, 0, 0, 0}, {1, 2, 3, 4, 5}, {-1, -1, -1, -1, -1},
                              {INT32_MIN, INT32_MAX, 0, 7, -7}};
  VPHStringDict dict;
  ASSERT_NE(dict.AddEntry("a", "b", "c"), nullptr);
  const uint32_t used = dict.pool_used;
  for (const auto& a : cases) EXPECT_EQ(dict.ReservedOperation(a[0], a[1], a[2], a[3], a[4]), 0);
  EXPECT_EQ(dict.pool_used, used);
  EXPECT_EQ(dict.count, 1u);
}

}  // namespace
