// The key search against the plain binary search it must equal probe for probe: on sorted tables
// of keys that differ in their first four bytes, behind them and at their ends, and on tables out
// of order with repeated keys, where which entry the probes meet first decides the result.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "raro_rev/VPHStringDict.h"

namespace {

// The search as a table's order defines it: mid = (lo + hi) / 2, CompareKeys at each probe.
bool PlainSearch(VPHStringDict& dict, const char* key, uint32_t* index) {
  uint32_t lo = 0;
  if (dict.entries != nullptr) {
    uint32_t hi = dict.count - 1;
    while (lo <= hi) {
      const uint32_t mid = static_cast<uint32_t>((static_cast<uint64_t>(lo) + hi) / 2);
      if (mid >= dict.count || hi == UINT32_MAX) break;
      const int32_t r = dict.CompareKeys(key, dict.entries[mid].eng);
      if (r == 1) {
        *index = mid;
        return true;
      }
      if (r == 2) {
        hi = mid - 1;
      } else {
        lo = mid + 1;
      }
    }
  }
  *index = lo;
  return false;
}

// Keys and the texts around them: every prefix, one byte more (low, high, a space), the last byte
// one lower and one higher, and a few keys of no table.
std::vector<std::string> QueriesFor(const std::vector<std::string>& keys) {
  std::vector<std::string> queries = {"", " ", "\x01", "\x7F", "\x80", "\xFF", "\xFF\xFF\xFF\xFF\xFF"};
  for (const std::string& key : keys) {
    for (size_t n = 0; n <= key.size(); ++n) queries.push_back(key.substr(0, n));
    for (const char* more : {"\x01", " ", "a", "\x7F", "\x80", "\xFF"}) queries.push_back(key + more);
    if (!key.empty()) {
      for (int step : {-1, 1}) {
        std::string near = key;
        const unsigned char last = static_cast<unsigned char>(near.back());
        if ((step < 0 && last > 1) || (step > 0 && last < 0xFF)) {
          near.back() = static_cast<char>(last + step);
          queries.push_back(near);
        }
      }
    }
  }
  // Spaces inside a query are bytes like any other (the caller trims only its ends).
  queries.push_back("abc def");
  return queries;
}

void ExpectSameAsPlainSearch(VPHStringDict& dict, const std::vector<std::string>& queries) {
  for (const std::string& q : queries) {
    SCOPED_TRACE("query \"" + q + "\" (" + std::to_string(q.size()) + " bytes)");
    uint32_t want = 77, got = 88;
    const bool want_found = PlainSearch(dict, q.c_str(), &want);
    EXPECT_EQ(dict.SearchKey(q.c_str(), &got), want_found);
    EXPECT_EQ(got, want);
  }
}

// Keys whose order is decided in the first four bytes, just behind them, at the eighth and ninth
// byte, by a key ending first, and by bytes from 0x80 up (which sort after every ASCII byte).
const std::vector<std::string> kSortedKeys = {
    "",         "\x01",      "A",         "Ab",       "Abc",       "Abcd",     "Abcd\x01",
    "Abcde",    "Abcdf",     "Abcdefgh",  "Abcdefgi", "Abcdefghi", "a",        "a b",
    "a bc",     "ab",        "abc",       "abc def",  "abcd",      "abcdefgh", "abcdefghij",
    "abcdefgi", "abd",       "b",         "zzzz",     "zzzz\x7F",  "zzzz\x80", "zzzz\xFF",
    "\x7F",     "\x80",      "\x80\x80",  "\xB0\xA1", "\xB0\xA1\xB0\xA1\xB0", "\xFE\xFE",
    "\xFF",     "\xFF\xFF\xFF\xFF", "\xFF\xFF\xFF\xFF\xFF",
};

TEST(KeySearch, SortedTablesGiveThePlainSearchsResults) {
  // Every size from 1 up to all the keys, so that each key is probed at every depth.
  for (size_t n = 1; n <= kSortedKeys.size(); ++n) {
    SCOPED_TRACE("table of the first " + std::to_string(n) + " keys");
    VPHStringDict dict;
    std::vector<std::string> keys(kSortedKeys.begin(), kSortedKeys.begin() + n);
    for (const std::string& key : keys) ASSERT_NE(dict.AddEntry(key.c_str(), "t", "r"), nullptr);
    ASSERT_EQ(dict.count, n);
    ExpectSameAsPlainSearch(dict, QueriesFor(keys));
  }
}

TEST(KeySearch, TablesOutOfOrderGiveThePlainSearchsResults) {
  // Repeated keys and keys out of order (what SetENGText and InsertBlankEntry can make): the
  // search finds what its probes meet, and reports absent what they pass by.
  const std::vector<std::vector<std::string>> tables = {
      {"b", "a", "c", "a", "b", "d", "a"},
      {"abcd", "abcd", "abcd", "abcde", "abcd", "abc", "abcdx", "abcd"},
      {"zzzz", "", "m", "", "abcdefgh", "abcdefgh", "\xFF", "a"},
      {"x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x", "x"},
  };
  for (const std::vector<std::string>& keys : tables) {
    VPHStringDict dict;
    for (size_t i = 0; i < keys.size(); ++i) dict.InsertBlankEntry(static_cast<uint32_t>(i));
    for (size_t i = 0; i < keys.size(); ++i) {
      dict.SetENGText(static_cast<uint32_t>(i), keys[i].c_str());
    }
    ExpectSameAsPlainSearch(dict, QueriesFor(keys));
  }
}

TEST(KeySearch, BlankEntriesAndLoadedTablesAreSearchedTheSameWay) {
  // Keys pointing at the shared empty text, and keys cut out of a loaded text (followed by the
  // rest of the text, not by padding).
  VPHStringDict blanks;
  for (int i = 0; i < 5; ++i) blanks.InsertBlankEntry(0);
  blanks.SetENGText(4, "abcde");
  ExpectSameAsPlainSearch(blanks, QueriesFor({"", "abcde"}));

  std::string text = "head\r\n";
  const std::vector<std::string> keys = {"ab", "abcd", "abcdefg", "b"};
  for (const std::string& key : keys) {
    text += "\r\ndurmo_res_No.00000000\r\ndurmo_res_ENG_Start\r\n" + key +
            "\r\ndurmo_res_ENG_End\r\ndurmo_res_CHI_Start\r\nc\r\ndurmo_res_CHI_End\r\n"
            "durmo_res_Remark00_Start\r\n\r\ndurmo_res_Remark00_End\r\n";
  }
  VPHStringDict loaded;
  ASSERT_EQ(loaded.LoadFromTXTBuffer(text.c_str()), 4);
  ExpectSameAsPlainSearch(loaded, QueriesFor(keys));
}

TEST(KeySearch, LookupsReadTheCallersTextWithoutWritingIt) {
  VPHStringDict dict;
  for (const char* key : {"ab", "ab cd", "abcdefgh"}) ASSERT_NE(dict.AddEntry(key, "t", "r"), nullptr);
  struct {
    const char* query;
    int32_t index;  // FindEntryIndex
    bool found;
  } const cases[] = {
      {"  ab  ", 0, true},        {"ab cd   ", 1, true}, {"   abcdefgh", 2, true},
      {"  abcdefg  ", 2, false},  {"     ", 0, false},   {" ab c ", 1, false},
      {"abcdefghi ", 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("query \"") + c.query + "\"");
    std::string text = c.query;
    const std::string before = text;
    EXPECT_EQ(dict.FindEntryIndex(text.c_str()), c.index);
    DictEntry* e = dict.FindEntry(text.c_str());
    EXPECT_EQ(e != nullptr, c.found);
    if (e != nullptr) {
      EXPECT_EQ(e - dict.entries, c.index);
    }
    EXPECT_EQ(text, before);
  }
}

}  // namespace
