// The binary format: files built here byte by byte, loaded from a temporary folder.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "raro_rev/VPHStringDict.h"
#include "platform/Win32.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;
using raro_test::ScopedCurrentDir;
using raro_test::TempDir;
using raro_test::WriteBytes;

namespace {

struct Record {
  uint32_t eng, chi, remark;  // positions in the text area
  uint32_t eng_len, chi_len, remark_len;
};

std::string Word(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

std::string BinFile(uint32_t version, uint32_t count, const std::vector<Record>& records,
                    const std::string& text_area) {
  std::string file = Word(version) + Word(count);
  for (const Record& r : records) {
    file += Word(r.eng) + Word(r.chi) + Word(r.remark) + Word(r.eng_len) + Word(r.chi_len) +
            Word(r.remark_len);
  }
  return file + text_area;
}

std::string BinFile(const std::vector<Record>& records, const std::string& text_area) {
  return BinFile(1, static_cast<uint32_t>(records.size()), records, text_area);
}

// Text area "apple\0<苹果 in GBK>\0fruit\0kiwi\0\0": positions 0, 6, 11, 17 and 22 (empty).
const std::string kTextArea = std::string("apple\0\xc6\xbb\xb9\xfb\0fruit\0kiwi\0\0", 24);
const std::vector<Record> kRecords = {{0, 6, 11, 5, 4, 5}, {17, 22, 22, 4, 0, 0}};

std::string Text(const char* p, uint32_t n) {
  EXPECT_EQ(p[n], '\0') << "no NUL behind the text";
  return std::string(p, n);
}

// No entries, no blocks: what a load leaves that fails after the old content went.
void ExpectEmpty(const VPHStringDict& d) {
  EXPECT_EQ(d.count, 0u);
  EXPECT_EQ(d.entries, nullptr);
  EXPECT_EQ(d.table_block, nullptr);
  EXPECT_EQ(d.pool, nullptr);
  EXPECT_EQ(d.table_capacity, 0u);
  EXPECT_EQ(d.pool_capacity, 0u);
  EXPECT_EQ(d.pool_used, 0u);
}

TEST(BinaryFormat, PositionsBecomePointersIntoThePool) {
  TempDir dir;
  const std::string name = dir.Path("dict.bin");
  const std::string file = BinFile(kRecords, kTextArea);
  WriteBytes(name, file);
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromBINFileA(name.c_str()), 2);
  EXPECT_EQ(dict.count, 2u);
  EXPECT_EQ(dict.table_capacity, 2u);
  EXPECT_EQ(dict.entries, dict.table_block);
  EXPECT_EQ(std::string(dict.path), name);
  // The whole file's size, although the pool holds only the text area.
  EXPECT_EQ(dict.GetDataSize(), static_cast<int32_t>(file.size()));
  EXPECT_EQ(dict.pool_capacity, file.size());
  EXPECT_EQ(dict.pool_used, file.size());

  // Position 0 is the first byte of the text area, file offset 8 + 24 N.
  const DictEntry& apple = dict.entries[0];
  EXPECT_EQ(apple.eng, dict.pool);
  EXPECT_EQ(*apple.eng, file[8 + 24 * 2]);
  EXPECT_EQ(Text(apple.eng, apple.eng_len), "apple");
  EXPECT_EQ(Text(apple.chi, apple.chi_len), "\xc6\xbb\xb9\xfb");
  EXPECT_EQ(Text(apple.remark, apple.remark_len), "fruit");
  const DictEntry& kiwi = dict.entries[1];
  EXPECT_EQ(Text(kiwi.eng, kiwi.eng_len), "kiwi");
  EXPECT_EQ(kiwi.chi, dict.pool + 22);
  EXPECT_EQ(Text(kiwi.chi, kiwi.chi_len), "");
  EXPECT_EQ(dict.FindEntry("kiwi"), &dict.entries[1]);
}

TEST(BinaryFormat, ManyRecordsConvertWithoutOverwritingEachOther) {
  std::vector<Record> records;
  std::string text;
  for (uint32_t i = 0; i < 300; ++i) {
    const std::string key = "key" + std::to_string(1000 + i);
    const uint32_t at = static_cast<uint32_t>(text.size());
    text += key + '\0';
    records.push_back({at, at + 3, at + 3, static_cast<uint32_t>(key.size()), 4, 4});
  }
  TempDir dir;
  WriteBytes(dir.Path("many.bin"), BinFile(records, text));
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromBINFileA(dir.Path("many.bin").c_str()), 300);
  for (uint32_t i = 0; i < 300; ++i) {
    const DictEntry& e = dict.entries[i];
    ASSERT_EQ(Text(e.eng, e.eng_len), "key" + std::to_string(1000 + i)) << i;
    ASSERT_EQ(Text(e.chi, e.chi_len), std::to_string(1000 + i)) << i;
    ASSERT_EQ(e.remark, e.chi) << i;
    ASSERT_EQ(e.remark_len, 4u) << i;
  }
}

TEST(BinaryFormat, TheZeroFillBehindTheTextAreaEndsTheLastText) {
  TempDir dir;
  WriteBytes(dir.Path("end.bin"), BinFile({{0, 4, 6, 3, 2, 0}}, std::string("abc\0de", 6)));
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromBINFileA(dir.Path("end.bin").c_str()), 1);
  EXPECT_EQ(Text(dict.entries[0].chi, dict.entries[0].chi_len), "de");
  EXPECT_EQ(dict.entries[0].remark, dict.pool + 6);  // an empty text at the very end
}

TEST(BinaryFormat, ACountOfZeroLoadsAndReturnsZero) {
  TempDir dir;
  const std::string file = BinFile(1, 0, {}, "left over");
  WriteBytes(dir.Path("zero.bin"), file);
  VPHStringDict dict;
  EXPECT_EQ(dict.LoadFromBINFileA(dir.Path("zero.bin").c_str()), 0);
  EXPECT_EQ(dict.count, 0u);
  EXPECT_EQ(dict.table_capacity, 0u);
  EXPECT_EQ(dict.data_size, static_cast<int32_t>(file.size()));
  EXPECT_NE(dict.pool, nullptr);
  EXPECT_EQ(std::string(dict.pool), "left over");
}

TEST(BinaryFormat, TheSizeLimitIsTwoHundredMillionBytes) {
  TempDir dir;
  const std::string name = dir.Path("big.bin");
  WriteBytes(name, BinFile({{0, 4, 4, 3, 0, 0}}, std::string("big\0", 4)));
  fs::resize_file(name, 200000000);
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromBINFileA(name.c_str()), 1);
  EXPECT_EQ(dict.data_size, 200000000);
  EXPECT_EQ(Text(dict.entries[0].eng, dict.entries[0].eng_len), "big");

  fs::resize_file(name, 200000001);
  EXPECT_EQ(dict.LoadFromBINFileA(name.c_str()), 0);
  ExpectEmpty(dict);
  EXPECT_EQ(dict.data_size, 200000000);  // changes only on success
}

TEST(BinaryFormat, MalformedFilesGiveZeroAndAnEmptyDictionary) {
  std::string bad_terminator = kTextArea;
  bad_terminator[5] = 'X';  // "apple" runs on into the next text
  const struct Row {
    const char* what;
    std::string file;
  } rows[] = {
      {"no file content", ""},
      {"shorter than the version word", "\x01\x00"},
      {"version 0", BinFile(0, 2, kRecords, kTextArea)},
      {"version 2", BinFile(2, 2, kRecords, kTextArea)},
      {"no count", Word(1)},
      {"part of a count", Word(1) + "\x01"},
      {"fewer records than the count", BinFile(1, 3, kRecords, "")},
      {"a table size that overflows 32 bits", BinFile(1, 178956971, kRecords, kTextArea)},
      {"a count of all bits", BinFile(1, 0xFFFFFFFFu, kRecords, kTextArea)},
      {"a position past the text area", BinFile({kRecords[0], {25, 0, 0, 0, 0, 0}}, kTextArea)},
      {"a text running past the text area", BinFile({kRecords[0], {17, 0, 0, 8, 0, 0}}, kTextArea)},
      {"a position and length that wrap",
       BinFile({kRecords[0], {0xFFFFFFF0u, 0, 0, 0x20, 0, 0}}, kTextArea)},
      {"a length that misses the NUL", BinFile({{0, 6, 11, 5, 4, 5}, {0, 0, 0, 0, 0, 3}}, kTextArea)},
      {"no NUL behind a text", BinFile(kRecords, bad_terminator)},
  };
  TempDir dir;
  const std::string good = dir.Path("good.bin");
  WriteBytes(good, BinFile(kRecords, kTextArea));
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = dir.Path("bad.bin");
    WriteBytes(name, row.file);
    VPHStringDict dict;
    ASSERT_EQ(dict.LoadFromBINFileA(good.c_str()), 2);
    const int32_t good_size = dict.data_size;
    EXPECT_EQ(dict.LoadFromBINFileA(name.c_str()), 0);
    ExpectEmpty(dict);
    EXPECT_EQ(dict.data_size, good_size);
    EXPECT_EQ(std::string(dict.path), name);
    // The empty dictionary takes edits again.
    EXPECT_NE(dict.AddEntry("new", "chi", "remark"), nullptr);
    EXPECT_EQ(dict.count, 1u);
  }
}

// A text may run to the text area's very end, where the pool's zero fill ends it; one byte
// further it is refused. Each of the three texts of a record on its own, the other two valid.
TEST(BinaryFormat, ATextEndsAtTheTextAreasEndAndNotOneBytePast) {
  // Text area "ab\0wxyz" (7 bytes): "ab" at 0; "wxyz" at 3 reaches the end.
  const std::string area("ab\0wxyz", 7);
  const struct Row {
    const char* what;
    uint32_t position, length;
    bool loads;
  } rows[] = {
      {"a text to the area's end", 3, 4, true},
      {"a text one byte past it", 3, 5, false},
      {"the last byte alone", 6, 1, true},
      {"an empty text at the area's end", 7, 0, true},
      {"an empty text one byte past it", 8, 0, false},
      {"one byte at the area's end", 7, 1, false},
  };
  TempDir dir;
  const std::string name = dir.Path("edge.bin");
  for (int k = 0; k < 3; ++k) {
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << row.what << ", text " << k);
      // The other texts: "ab" at 0.
      uint32_t positions[3] = {0, 0, 0};
      uint32_t lengths[3] = {2, 2, 2};
      positions[k] = row.position;
      lengths[k] = row.length;
      WriteBytes(name, BinFile({{positions[0], positions[1], positions[2], lengths[0],
                                 lengths[1], lengths[2]}},
                               area));
      VPHStringDict dict;
      ASSERT_EQ(dict.LoadFromBINFileA(name.c_str()), row.loads ? 1 : 0);
      if (!row.loads) {
        ExpectEmpty(dict);
        continue;
      }
      const DictEntry& e = dict.entries[0];
      const char* texts[3] = {e.eng, e.chi, e.remark};
      const uint32_t got[3] = {e.eng_len, e.chi_len, e.remark_len};
      EXPECT_EQ(Text(texts[k], got[k]), area.substr(row.position, row.length));
      EXPECT_EQ(texts[(k + 1) % 3], dict.pool);
    }
  }
}

TEST(BinaryFormat, AMissingFileReleasesTheOldContent) {
  TempDir dir;
  WriteBytes(dir.Path("good.bin"), BinFile(kRecords, kTextArea));
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromBINFileA(dir.Path("good.bin").c_str()), 2);
  const std::string missing = dir.Path("missing.bin");
  EXPECT_EQ(dict.LoadFromBINFileA(missing.c_str()), 0);
  ExpectEmpty(dict);
  EXPECT_EQ(std::string(dict.path), missing);
}

TEST(BinaryFormat, NullAndOverlongNamesChangeNothing) {
  TempDir dir;
  WriteBytes(dir.Path("good.bin"), BinFile(kRecords, kTextArea));
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromBINFileA(dir.Path("good.bin").c_str()), 2);
  const std::string path = dict.path;
  char* pool = dict.pool;
  dict.cursor_key = dict.entries[0].eng;
  const std::string overlong = dir.Path(std::string(260, 'n'));
  for (const char* name : {static_cast<const char*>(nullptr), overlong.c_str()}) {
    EXPECT_EQ(dict.LoadFromBINFileA(name), 0);
    EXPECT_EQ(dict.count, 2u);
    EXPECT_EQ(dict.pool, pool);
    EXPECT_EQ(std::string(dict.path), path);
    EXPECT_EQ(dict.cursor_key, dict.entries[0].eng);
  }
}

TEST(BinaryFormat, ABareNameIsReadFromTheCurrentDirectory) {
  TempDir dir;
  ScopedCurrentDir in(dir.root());
  WriteBytes(dir.Path("dict.bin"), BinFile(kRecords, kTextArea));
  VPHStringDict dict;
  EXPECT_EQ(dict.LoadFromBINFileA("dict.bin"), 2);
  char cwd[260];
  ASSERT_GT(GetCurrentDirectoryA(sizeof(cwd), cwd), 0u);
  EXPECT_EQ(std::string(dict.path), std::string(cwd) + "\\dict.bin");
}

TEST(BinaryFormat, ALoadIdlesTheMatchCursor) {
  TempDir dir;
  WriteBytes(dir.Path("good.bin"), BinFile(kRecords, kTextArea));
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromBINFileA(dir.Path("good.bin").c_str()), 2);
  dict.cursor_key = dict.entries[0].eng + 2;
  dict.cursor_text = dict.entries[0].chi;
  EXPECT_EQ(dict.LoadFromBINFileA(dir.Path("good.bin").c_str()), 2);
  EXPECT_EQ(dict.cursor_key, kSharedEmptyText);
  EXPECT_EQ(dict.cursor_text, kSharedEmptyText);
}

TEST(BinaryFormat, ATextReloadReadsTheBinaryFileAsText) {
  TempDir dir;
  const std::string name = dir.Path("good.bin");
  WriteBytes(name, BinFile(kRecords, kTextArea));
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromBINFileA(name.c_str()), 2);
  EXPECT_EQ(dict.ReloadTXTFile(), 0);  // no block marker in it
  EXPECT_EQ(dict.count, 0u);
  EXPECT_EQ(dict.entries, nullptr);
  EXPECT_EQ(std::string(dict.path), name);
}

}  // namespace
