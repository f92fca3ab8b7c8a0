// Lookups by trimmed key, by insertion point and by a key's leading 32-bit value.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "raro_rev/VPHStringDict.h"

namespace {

uint32_t LeadingValue(const char (&bytes)[5]) {
  return static_cast<uint8_t>(bytes[0]) | static_cast<uint8_t>(bytes[1]) << 8 |
         static_cast<uint8_t>(bytes[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(bytes[3])) << 24;
}

class DictLookup : public ::testing::Test {
 protected:
  void Add(const char* key) { ASSERT_NE(dict_.AddEntry(key, "", ""), nullptr) << key; }
  VPHStringDict dict_;
};

TEST_F(DictLookup, KeysAreTrimmedOnTheCallersBehalfOnly) {
  Add("ab");
  Add(std::string(300, 'k').c_str());  // longer than any small-buffer copy
  char key[] = "  ab   ";
  DictEntry* entry = dict_.FindEntry(key);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->eng, "ab");
  EXPECT_STREQ(key, "  ab   ");  // the caller's text is not changed
  EXPECT_EQ(dict_.FindEntryIndex(key), 0);
  EXPECT_EQ(dict_.FindEntry("\tab"), nullptr);  // a tab is no space
  EXPECT_EQ(dict_.FindEntryIndex("\tab"), 0);

  const std::string long_key = " " + std::string(300, 'k') + "  ";
  ASSERT_NE(dict_.FindEntry(long_key.c_str()), nullptr);
  EXPECT_EQ(dict_.FindEntryIndex(long_key.c_str()), 1);
}

TEST_F(DictLookup, IndexIsTheEntryOrTheInsertionPoint) {
  for (const char* key : {"a", "c", "e"}) Add(key);
  struct {
    const char* key;
    bool found;
    int32_t index;
  } const cases[] = {
      {"a", true, 0},   {"c", true, 1},  {"e", true, 2},   {" e ", true, 2}, {"d", false, 2},
      {"", false, 0},   {"   ", false, 0}, {"f", false, 3}, {"b", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(dict_.FindEntryIndex(c.key), c.index);
    DictEntry* entry = dict_.FindEntry(c.key);
    if (c.found) {
      EXPECT_EQ(entry, &dict_.entries[c.index]);
    } else {
      EXPECT_EQ(entry, nullptr);
    }
  }
}

TEST_F(DictLookup, NullKeyOrNoTableFails) {
  EXPECT_EQ(dict_.FindEntry("a"), nullptr);
  EXPECT_EQ(dict_.FindEntryIndex("a"), -1);
  Add("a");
  EXPECT_EQ(dict_.FindEntry(nullptr), nullptr);
  EXPECT_EQ(dict_.FindEntryIndex(nullptr), -1);
}

TEST_F(DictLookup, ByIdReadsTheFirstFourKeyBytesLeastSignificantFirst) {
  Add("abcd");
  ASSERT_EQ(dict_.count, 1u);
  EXPECT_EQ(dict_.FindEntryById(LeadingValue("abcd")), &dict_.entries[0]);
  EXPECT_EQ(dict_.FindEntryById(LeadingValue("dcba")), nullptr);
  EXPECT_EQ(dict_.FindEntryById(0), nullptr);
}

TEST_F(DictLookup, ByIdOfShortKeysCountsTheBytesBehindTheirEnd) {
  // Appended keys are followed by their NUL and zero bytes of the grown pool; a blank entry's
  // shared empty text reads as 0.
  ASSERT_EQ(dict_.InsertBlankEntry(0), 1u);
  Add("a");
  Add("ab");
  ASSERT_EQ(dict_.count, 3u);
  ASSERT_STREQ(dict_.entries[1].eng, "a");
  EXPECT_EQ(dict_.FindEntryById(0), &dict_.entries[0]);
  EXPECT_EQ(dict_.FindEntryById(0x61), &dict_.entries[1]);
  // The key order puts "ab" (0x6261) behind "a" (0x61), which is also ascending by value.
  EXPECT_EQ(dict_.FindEntryById(0x6261), &dict_.entries[2]);
}

TEST_F(DictLookup, ByIdPresumesAscendingValues) {
  // Key order "ab" < "ba", value order 0x6162 ("ba") < 0x6261 ("ab"): "ba" is not found.
  Add("ab");
  Add("ba");
  EXPECT_EQ(dict_.FindEntryById(0x6261), &dict_.entries[0]);
  EXPECT_EQ(dict_.FindEntryById(0x6162), nullptr);
}

TEST_F(DictLookup, ByIdStopsAtANullKey) {
  dict_.GrowTable();
  dict_.count = 1;  // a zero-filled record: its eng is null
  EXPECT_EQ(dict_.FindEntryById(0), nullptr);
  dict_.count = 0;
}

TEST_F(DictLookup, ReleasedDictionaryReportsAbsence) {
  for (const char* key : {"a", "c", "e"}) Add(key);
  dict_.Release();
  EXPECT_EQ(dict_.count, 3u);
  EXPECT_EQ(dict_.FindEntry("c"), nullptr);
  EXPECT_EQ(dict_.FindEntryIndex("c"), -1);
  EXPECT_EQ(dict_.FindEntryById(0x63), nullptr);
}

}  // namespace
