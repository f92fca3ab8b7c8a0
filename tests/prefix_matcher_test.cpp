// The prefix matcher: piece sequences with their results, slices and cursor states, and a match
// in progress across the operations that free or move the pool.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "raro_rev/VPHStringDict.h"
#include "tests/TestSupport.h"

namespace {

// 你好世界 (GBK): four double-byte characters.
const char kNiHaoShiJie[] = "\xC4\xE3\xBA\xC3\xCA\xC0\xBD\xE7";

constexpr const char* kNullPiece = nullptr;
constexpr uint32_t kSize = 64;

struct Entry {
  std::string key;  // stored as it stands: spaces around it are kept
  std::string chi;
};

struct Step {
  const char* piece;
  int32_t result;
  std::string output;     // what the buffer holds afterwards; untouched when the result is 0
  std::string key_left;   // the text at cursor_key afterwards; empty when idle
  uint32_t size = kSize;
  bool null_output = false;
};

struct Sequence {
  const char* name;
  std::vector<Entry> entries;
  std::vector<Step> steps;
};

// Entries go in in key order; keys that AddEntry would trim are then set as they stand.
void Fill(VPHStringDict& dict, const std::vector<Entry>& entries) {
  for (uint32_t i = 0; i < entries.size(); ++i) {
    ASSERT_NE(dict.AddEntry(entries[i].key.c_str(), entries[i].chi.c_str(), ""), nullptr);
    ASSERT_EQ(dict.count, i + 1);
    if (dict.entries[i].eng != entries[i].key) {
      ASSERT_EQ(dict.SetENGText(i, entries[i].key.c_str()), 1);
    }
  }
}

const char kUntouched[] = "untouched";

void RunSequence(const Sequence& s) {
  SCOPED_TRACE(s.name);
  VPHStringDict dict;
  Fill(dict, s.entries);
  for (size_t n = 0; n < s.steps.size(); ++n) {
    const Step& step = s.steps[n];
    SCOPED_TRACE("step " + std::to_string(n) + " piece \"" + (step.piece ? step.piece : "(null)") +
                 "\"");
    char output[kSize + 1];
    std::memcpy(output, kUntouched, sizeof(kUntouched));
    EXPECT_EQ(dict.MatchNextPrefix(step.piece, step.null_output ? nullptr : output, step.size),
              step.result);
    EXPECT_EQ(std::string(output), step.result == 0 ? std::string(kUntouched) : step.output);
    EXPECT_EQ(std::string(dict.cursor_key), step.key_left);
  }
  // The matcher never writes into the texts.
  for (uint32_t i = 0; i < s.entries.size(); ++i) {
    EXPECT_EQ(dict.entries[i].eng, s.entries[i].key);
    EXPECT_EQ(dict.entries[i].chi, s.entries[i].chi);
  }
}

TEST(PrefixMatcher, PieceSequences) {
  const std::string hello_world = "Hello World";
  const Sequence sequences[] = {
      {"two-word key", {{"ab cd", "xyz12345"}}, {{"ab", 1, "xy", "cd"}, {"cd", 2, "z12345", ""}}},
      {"GBK translation cut on whole characters",
       {{"Hello World", kNiHaoShiJie}},
       {{"Hello", 1, std::string(kNiHaoShiJie, 6), "World"},
        {"World", 2, std::string(kNiHaoShiJie + 6, 2), ""}}},
      {"translation ends before the bound",
       {{"Hello World", kNiHaoShiJie}},
       {{"Hel", 1, std::string(kNiHaoShiJie, 4), "lo World"},
        {"lo Wor", 1, std::string(kNiHaoShiJie + 4, 4), "ld"},
        {"ld", 2, "", ""}}},
      {"spaces around pieces",
       {{"ab cd", "xyz12345"}},
       {{" ab  ", 1, "xy", "cd"}, {"   cd ", 2, "z12345", ""}}},
      {"a piece equal to a whole key", {{"ab cd", "xyz12345"}}, {{"ab cd", 0, "", ""}}},
      {"empty dictionary", {}, {{"ab", 0, "", ""}, {"", 0, "", ""}}},
      {"slice size boundary",
       {{"ab cd", "xyz12345"}},
       {{"ab", 0, "", "", 2},  // size exactly i abandons
        {"cd", 0, "", ""},     // ... so the next piece starts afresh and matches nothing
        {"ab", 1, "xy", "cd", 3},
        {"cd", 0, "", "", 6},  // the rest is 6 bytes: it needs 7
        {"ab", 1, "xy", "cd"},
        {"cd", 2, "z12345", "", 7}}},
      {"a piece that breaks the sequence, then the same piece again",
       {{"ab cd", "xyz12345"}, {"xy z", "123456"}},
       {{"ab", 1, "xy", "cd"}, {"xy", 0, "", ""}, {"xy", 1, "12", "z"}, {"z", 2, "3456", ""}}},
      {"a translation shorter than the pieces",
       {{"abc def ghi", "Q"}},
       {{"abc", 1, "Q", "def ghi"}, {"def", 1, "", "ghi"}, {"ghi", 2, "", ""}}},
      {"lone lead bytes",
       {{"ab c", "\xC4\x7F\x41"}},
       {{"a", 1, "\xC4", "b c"}, {"b", 1, "\x7F", "c"}, {"c", 2, "A", ""}}},
      {"0x80 is a trail byte",
       {{"ab", "\xC4\x80\x41"}},
       {{"a", 1, "\xC4\x80", "b"}, {"b", 2, "A", ""}}},
      {"bytes that open no double-byte character",
       {{"abcdefgh", "\x80\x41\xFF\x41\x81\x30\xC4"}},
       {{"a", 1, "\x80", "bcdefgh"},
        {"b", 1, "A", "cdefgh"},
        {"c", 1, "\xFF", "defgh"},
        {"d", 1, "A", "efgh"},
        {"e", 1, "\x81", "fgh"},
        {"f", 1, "0", "gh"},
        {"g", 1, "\xC4", "h"},  // a lead byte before the NUL stands alone
        {"h", 2, "", ""}}},
      {"a character that straddles the bound is taken whole",
       {{"abc def", "\x41\xC4\xE3\x42\x43"}},
       {{"ab", 1, "\x41\xC4\xE3", "c def"}, {"c", 1, "\x42", "def"}, {"def", 2, "\x43", ""}}},
      {"ab c sorts before abd",
       {{"ab c", "12345"}, {"abd", "67890"}},
       {{"ab", 1, "12", "c"}, {"d", 0, "", ""}}},
      {"empty and all-space pieces",
       {{"ab", "xy"}, {"cd", "zw"}},
       {{"", 1, "", "ab"},       // idle: the first entry becomes current
        {"   ", 1, "", "ab"},    // active: the cursor does not move
        {"a", 1, "x", "b"},
        {"", 1, "", "b"},
        {"b", 2, "y", ""},
        {"   ", 1, "", "ab"}}},
      {"null arguments while active leave the sequence going",
       {{"ab cd", "xyz12345"}},
       {{"ab", 1, "xy", "cd"},
        {kNullPiece, 0, "", "cd"},
        {"cd", 0, "", "cd", kSize, true},
        {"cd", 0, "", "cd", 0},
        {"cd", 2, "z12345", ""}}},
      {"a key ending in spaces is used up by its last word",
       {{"abc def  ", "123456789"}},
       {{"abc", 1, "123", "def  "}, {"def", 2, "456789", ""}}},
      {"keys with trailing spaces",
       {{"abc  ", "12345"}, {"abc def  ", "123456789"}},
       {{"abc d", 1, "12345", "ef  "},
        {"ef", 2, "6789", ""},
        {"abc", 1, "123", ""},   // only spaces follow: idle, the rest unsent
        {"abc", 1, "123", ""}}},
      {"a blank first key is equal to the empty piece",
       {{"", ""}, {"ab", "xy"}},
       {{"", 0, "", ""}, {"a", 1, "x", "b"}}},
  };
  for (const Sequence& s : sequences) RunSequence(s);
}

// The byte edges of a GBK character: a lead byte is 0x81 to 0xFE, a trail byte 0x40 to 0x7E or
// 0x80 to 0xFE. A slice of one byte's bound takes a lead and its trail together, and a byte that
// opens no character alone.
TEST(PrefixMatcher, GbkLeadAndTrailByteEdges) {
  struct Row {
    unsigned char lead, trail;
    bool character;  // the two bytes are one character
  };
  const Row rows[] = {
      // Lead edges, with a trail byte inside its range.
      {0x80, 0x41, false}, {0x81, 0x41, true}, {0xFE, 0x41, true}, {0xFF, 0x41, false},
      // Trail edges, behind a lead byte inside its range.
      {0xC4, 0x3F, false}, {0xC4, 0x40, true}, {0xC4, 0x7E, true}, {0xC4, 0x7F, false},
      {0xC4, 0x80, true}, {0xC4, 0xFE, true}, {0xC4, 0xFF, false},
      // Both edges at once.
      {0x81, 0x40, true}, {0xFE, 0xFE, true}, {0x81, 0xFF, false}, {0x80, 0x80, false},
  };
  for (const Row& row : rows) {
    const std::string lead(1, static_cast<char>(row.lead));
    const std::string trail(1, static_cast<char>(row.trail));
    SCOPED_TRACE(testing::Message() << std::hex << "lead 0x" << int{row.lead} << ", trail 0x"
                                    << int{row.trail});
    const std::string chi = lead + trail + "Z";
    const std::string first = row.character ? lead + trail : lead;
    RunSequence({"byte edge",
                 {{"a b", chi}},
                 {{"a", 1, first, "b"}, {"b", 2, chi.substr(first.size()), ""}}});
  }
}

// A dictionary in the middle of a sequence: "ab" sent, "cd" to come.
class PrefixMatcherAcross : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(dict_.AddEntry("ab cd", "xyz12345", ""), nullptr);
    StartSequence();
  }
  void StartSequence() {
    ASSERT_EQ(dict_.MatchNextPrefix("ab", out_, sizeof(out_)), 1);
    ASSERT_STREQ(dict_.cursor_key, "cd");
  }
  // The sequence goes on where it stood: "cd" completes it.
  void ExpectSequenceGoesOn() {
    EXPECT_EQ(dict_.MatchNextPrefix("cd", out_, sizeof(out_)), 2);
    EXPECT_STREQ(out_, "z12345");
  }
  // The sequence is over: "cd" starts a new one, and no key begins with it.
  void ExpectSequenceEnded() {
    EXPECT_EQ(dict_.cursor_key, kSharedEmptyText);
    EXPECT_EQ(dict_.cursor_text, kSharedEmptyText);
    std::strcpy(out_, kUntouched);
    EXPECT_EQ(dict_.MatchNextPrefix("cd", out_, sizeof(out_)), 0);
    EXPECT_STREQ(out_, kUntouched);
  }
  VPHStringDict dict_;
  char out_[kSize] = {};
};

TEST_F(PrefixMatcherAcross, PoolGrowthMovesTheCursor) {
  const char* old_pool = dict_.pool;
  dict_.GrowPool(dict_.pool_capacity * 2);
  ASSERT_NE(dict_.pool, old_pool);
  EXPECT_GE(dict_.cursor_key, dict_.pool);
  EXPECT_LT(dict_.cursor_text, dict_.pool + dict_.pool_capacity);
  EXPECT_EQ(dict_.MatchNextPrefix("cd", out_, sizeof(out_)), 2);
  EXPECT_STREQ(out_, "z12345");
}

TEST_F(PrefixMatcherAcross, AnEditThatGrowsThePool) {
  const char* old_pool = dict_.pool;
  const std::string big(0x100000, 'b');
  ASSERT_NE(dict_.AddEntry("b", big.c_str(), ""), nullptr);
  ASSERT_NE(dict_.pool, old_pool);
  EXPECT_EQ(dict_.MatchNextPrefix("cd", out_, sizeof(out_)), 2);
  EXPECT_STREQ(out_, "z12345");
}

TEST_F(PrefixMatcherAcross, ReleaseEndsTheSequence) {
  dict_.Release();
  EXPECT_EQ(dict_.cursor_key, kSharedEmptyText);
  EXPECT_EQ(dict_.cursor_text, kSharedEmptyText);
  std::strcpy(out_, kUntouched);
  EXPECT_EQ(dict_.MatchNextPrefix("cd", out_, sizeof(out_)), 0);
  EXPECT_EQ(dict_.MatchNextPrefix("", out_, sizeof(out_)), 0);  // count is stale, no table
  EXPECT_STREQ(out_, kUntouched);
}

// Every load frees the pool the cursor points into. The new content holds "cd ef", so a cursor
// left behind would continue the old sequence, while an idle one starts a new one.
std::string NewContent() {
  return "\r\ndurmo_res_No.00000000\r\ndurmo_res_ENG_Start\r\ncd ef\r\ndurmo_res_ENG_End\r\n"
         "durmo_res_CHI_Start\r\nQRSTUV\r\ndurmo_res_CHI_End\r\n"
         "durmo_res_Remark00_Start\r\n\r\ndurmo_res_Remark00_End\r\n";
}

void ExpectNewSequence(VPHStringDict& dict) {
  EXPECT_EQ(*dict.cursor_key, '\0');
  char out[kSize] = {};
  EXPECT_EQ(dict.MatchNextPrefix("cd", out, sizeof(out)), 1);
  EXPECT_STREQ(out, "QR");
  EXPECT_STREQ(dict.cursor_key, "ef");
}

TEST_F(PrefixMatcherAcross, TextBufferLoad) {
  ASSERT_EQ(dict_.LoadFromTXTBuffer(NewContent().c_str()), 1);
  ExpectNewSequence(dict_);
}

// Loads refused before they release anything keep the pool, and with it the match.
TEST_F(PrefixMatcherAcross, RefusedLoadsLeaveTheSequenceGoing) {
  raro_test::TempDir dir;
  const std::string missing = dir.Path("missing.txt");
  const std::string empty = dir.Path("empty.txt");
  const std::string big = dir.Path("big.txt");
  const std::string too_long = dir.Path(std::string(300, 'n'));
  const std::string bare_too_long(300, 'n');  // too long once joined to the current directory
  raro_test::WriteBytes(empty, "");
  raro_test::MakeSparseFile(big, 200000001);
  struct Row {
    const char* what;
    int32_t (VPHStringDict::*load)(const char*);
    const char* name;
  } rows[] = {
      {"text: null name", &VPHStringDict::LoadFromTXTFileA, nullptr},
      {"text: missing file", &VPHStringDict::LoadFromTXTFileA, missing.c_str()},
      {"text: empty file", &VPHStringDict::LoadFromTXTFileA, empty.c_str()},
      {"text: over the size limit", &VPHStringDict::LoadFromTXTFileA, big.c_str()},
      {"text: path too long", &VPHStringDict::LoadFromTXTFileA, too_long.c_str()},
      {"text: bare name too long", &VPHStringDict::LoadFromTXTFileA, bare_too_long.c_str()},
      {"buffer: null text", &VPHStringDict::LoadFromTXTBuffer, nullptr},
      {"buffer: empty text", &VPHStringDict::LoadFromTXTBuffer, ""},
      {"binary: null name", &VPHStringDict::LoadFromBINFileA, nullptr},
      {"binary: path too long", &VPHStringDict::LoadFromBINFileA, too_long.c_str()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ((dict_.*row.load)(row.name), 0);
    ExpectSequenceGoesOn();
    StartSequence();
  }
}

// A load that released the pool ends the match, even when it then fails.
TEST_F(PrefixMatcherAcross, FailedLoadsThatReleasedThePoolEndTheSequence) {
  raro_test::TempDir dir;
  const std::string version_two = dir.Path("v2.bin");
  raro_test::WriteBytes(version_two, std::string("\2\0\0\0\0\0\0\0", 8));
  const std::string missing = dir.Path("missing.bin");
  struct Row {
    const char* what;
    int32_t (VPHStringDict::*load)(const char*);
    const char* name;
  } rows[] = {
      {"buffer without a marker", &VPHStringDict::LoadFromTXTBuffer, "no marker"},
      // The binary load releases the old content before it opens the file.
      {"binary: missing file", &VPHStringDict::LoadFromBINFileA, missing.c_str()},
      {"binary: version 2", &VPHStringDict::LoadFromBINFileA, version_two.c_str()},
  };
  // The failed load left an empty dictionary; the entry comes back for the next sequence.
  auto restart = [this] {
    ASSERT_NE(dict_.AddEntry("ab cd", "xyz12345", ""), nullptr);
    StartSequence();
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ((dict_.*row.load)(row.name), 0);
    ExpectSequenceEnded();
    restart();
  }
  // A reload releases first; an empty path then names no file.
  EXPECT_EQ(dict_.ReloadTXTFile(), 0);
  ExpectSequenceEnded();
}

TEST_F(PrefixMatcherAcross, TextFileLoadAndReload) {
  raro_test::TempDir dir;
  const std::string name = dir.Path("dict.txt");
  raro_test::WriteBytes(name, NewContent());
  ASSERT_EQ(dict_.LoadFromTXTFileA(name.c_str()), 1);
  ExpectNewSequence(dict_);
  // Mid-sequence again ("cd" sent, "ef" to come), then the file is read anew.
  ASSERT_EQ(dict_.ReloadTXTFile(), 1);
  ExpectNewSequence(dict_);
}

TEST_F(PrefixMatcherAcross, BinaryFileLoad) {
  // Version 1, one record: "cd ef" at 0 (5 bytes), "QRSTUV" at 6 (6 bytes), "" at 13.
  const uint32_t words[] = {1, 1, 0, 6, 13, 5, 6, 0};
  std::string file(reinterpret_cast<const char*>(words), sizeof(words));  // little-endian host
  file += std::string("cd ef\0QRSTUV\0\0", 14);
  raro_test::TempDir dir;
  const std::string name = dir.Path("dict.bin");
  raro_test::WriteBytes(name, file);
  ASSERT_EQ(dict_.LoadFromBINFileA(name.c_str()), 1);
  ExpectNewSequence(dict_);
}

}  // namespace
