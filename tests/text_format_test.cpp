// The text format: name resolution, the parser's edge cases, failed loads, reloads, and the
// append-saving writer, on real files in a temporary folder.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dict/DictPath.h"
#include "dict/TextFormat.h"
#include "raro_rev/VPHStringDict.h"
#include "platform/Win32.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;
using raro_test::ReadBytes;
using raro_test::ScopedCurrentDir;
using raro_test::TempDir;
using raro_test::WriteBytes;

namespace {

// An owned copy of one entry's three texts, to compare with what a dictionary holds. std::string
// keeps the lengths, so texts with line ends or GBK bytes are compared byte for byte.
struct Texts {
  std::string eng, chi, remark;
  bool operator==(const Texts& o) const {
    return eng == o.eng && chi == o.chi && remark == o.remark;
  }
};

// googletest uses this to show entries in a failed comparison. PrintToString escapes control
// characters, so a missing CR or LF can be seen.
std::ostream& operator<<(std::ostream& out, const Texts& t) {
  return out << "{" << ::testing::PrintToString(t.eng) << ", " << ::testing::PrintToString(t.chi)
             << ", " << ::testing::PrintToString(t.remark) << "}";
}

// "中文\r\n第二行", "备注" and "没有" in GBK.
const std::string kGbkTwoLines = "\xd6\xd0\xce\xc4\r\n\xb5\xda\xb6\xfe\xd0\xd0";
const std::string kGbkRemark = "\xb1\xb8\xd7\xa2";
const std::string kGbkKey = "\xc3\xbb\xd3\xd0";

// A sample of the writer's header: 50 bytes of fixed text, a 19-byte time and three line ends make
// 75 bytes. With the 25 bytes of kTrailer that gives 100, the size of a saved dictionary without
// entries.
const std::string kHeader = "Vorpenhale VPHStringDict::SaveToTXTFileA Ver.0.19 "
                            "2012-03-05 17:14:09\r\n\r\n\r\n";
const std::string kTrailer = "\r\n\r\n\r\ndurmo_res_All_End\r\n";

// A block with the bytes between each start and end keyword given as they stand.
std::string RawBlock(const std::string& eng, const std::string& chi, const std::string& remark,
                     const std::string& number = "00000000") {
  // The block begins with a CR LF because the parser recognises a marker only behind one. No line
  // end is added in front of the end keywords, so a test can leave it out or replace it.
  return "\r\ndurmo_res_No." + number + "\r\n" + "durmo_res_ENG_Start\r\n" + eng +
         "durmo_res_ENG_End\r\n" + "durmo_res_CHI_Start\r\n" + chi + "durmo_res_CHI_End\r\n" +
         "durmo_res_Remark00_Start\r\n" + remark + "durmo_res_Remark00_End\r\n";
}

// A block as the writer makes it.
std::string Block(const Texts& t) {
  // The CR LF added behind each text belongs to the format and not to the text: the loader drops
  // it again, so "a" is written as "a\r\n" and loads as "a".
  return RawBlock(t.eng + "\r\n", t.chi + "\r\n", t.remark + "\r\n");
}

// Every block gets the number 00000000. That does no harm, since the loader doesn't read the
// numbers and keeps the entries in file order.
std::string Dictionary(const std::vector<Texts>& entries) {
  std::string text = kHeader;
  for (const Texts& t : entries) text += Block(t);
  return text + kTrailer;
}

// Reads by length and checks the NUL behind it, so both ways of using a text are covered. It uses
// EXPECT because ASSERT can't be used in a function that returns a value, and a null pointer gives
// a placeholder instead of a crash.
std::string Text(const char* p, uint32_t n) {
  EXPECT_NE(p, nullptr);
  if (p == nullptr) return "<null>";
  EXPECT_EQ(p[n], '\0') << "no NUL behind the text";
  return std::string(p, n);
}

std::vector<Texts> Entries(const VPHStringDict& d) {
  std::vector<Texts> out;
  // The null check is needed besides the count, because Release() drops the table and leaves count
  // as it was.
  for (uint32_t i = 0; d.entries != nullptr && i < d.count; ++i) {
    const DictEntry& e = d.entries[i];
    out.push_back({Text(e.eng, e.eng_len), Text(e.chi, e.chi_len), Text(e.remark, e.remark_len)});
  }
  return out;
}

// No entries and nothing freed reachable: what a load leaves that fails after the old content
// went.
void ExpectEmpty(const VPHStringDict& d) {
  // The pool pointer is not checked here: a failed parse keeps the new text in the pool, while a
  // failed reload leaves no pool at all. Tests that care check it themselves.
  EXPECT_EQ(d.count, 0u);
  EXPECT_EQ(d.entries, nullptr);
  EXPECT_EQ(d.table_block, nullptr);
  EXPECT_EQ(d.table_capacity, 0u);
  EXPECT_LE(d.pool_used, d.pool_capacity);
}

std::string CurrentDirectory() {
  char dir[kDictPathSize];
  DWORD n = GetCurrentDirectoryA(sizeof(dir), dir);
  // On success the call returns the length without the NUL; if the buffer is too small it returns
  // the size needed. A result of at least sizeof(dir) therefore means the buffer holds no usable
  // name, and the caller gets an empty string.
  return n > 0 && n < sizeof(dir) ? std::string(dir, n) : std::string();
}

// Everything a save wrote behind its header line, which holds the time.
std::string WithoutHeader(const std::string& saved) {
  // Text shorter than a header is returned whole, since substr(75) would throw on it and hide the
  // failed comparison.
  return saved.size() >= 75 ? saved.substr(75) : saved;
}

// Covers line ends inside a text, GBK bytes, empty texts, outer spaces and texts that end in CR
// LF. The last kind checks that a load removes just the one line end the format added.
const std::vector<Texts> kSample = {
    {"apple", "\xc6\xbb\xb9\xfb", "fruit"},  // 苹果
    {"key\r\nwith lines", kGbkTwoLines, kGbkRemark},
    {kGbkKey, "", ""},
    {"ends in a line end\r\n", "\r\n", " spaced "},
};

// --- name resolution ---

TEST(DictPath, NamesWithABackslashOrARootStayAndOthersJoinTheCurrentDirectory) {
  TempDir dir;
  ScopedCurrentDir in(dir.root());
  // Asks the platform for the directory instead of using dir.root(), because the same folder may
  // be reported under another spelling, for example behind a symbolic link.
  const std::string cwd = CurrentDirectory();
  ASSERT_FALSE(cwd.empty());
  // A name stays as it is if it holds a backslash byte anywhere, starts with a slash, or starts
  // with a letter and a colon. Other names are put behind the current directory and a backslash,
  // even with a forward slash inside. The last row shows that the search goes by bytes and not by
  // GBK characters.
  struct Row {
    std::string name, expected;
  } rows[] = {
      {"dict.txt", cwd + "\\dict.txt"},
      {"", cwd + "\\"},
      {"sub\\dict.txt", "sub\\dict.txt"},
      {"sub/dict.txt", cwd + "\\sub/dict.txt"},
      {"./dict.txt", cwd + "\\./dict.txt"},
      {"/var/dict.txt", "/var/dict.txt"},
      {"C:/work/dict.txt", "C:/work/dict.txt"},
      {"z:dict.txt", "z:dict.txt"},         // the current directory of drive Z:
      {"1:/dict.txt", cwd + "\\1:/dict.txt"},  // no drive letter
      {"ab:c", cwd + "\\ab:c"},
      {"\x81\x5c.txt", "\x81\x5c.txt"},  // "乗": its GBK trail byte is a backslash
  };
  for (const Row& row : rows) {
    char resolved[kDictPathSize];
    ASSERT_TRUE(ResolveDictPath(row.name.c_str(), resolved)) << row.name;
    EXPECT_EQ(std::string(resolved), row.expected) << row.name;
  }
}

TEST(DictPath, TheRootDirectoryGetsOneSeparator) {
  ScopedCurrentDir in(fs::current_path().root_path());
  std::string root = CurrentDirectory();
  ASSERT_FALSE(root.empty());
  // The root is reported with its separator, which is removed here so the expected name has just
  // one: "/" gives "\dict.txt" and "C:\" gives "C:\dict.txt".
  root.pop_back();  // "/" or "C:\"
  char resolved[kDictPathSize];
  ASSERT_TRUE(ResolveDictPath("dict.txt", resolved));
  EXPECT_EQ(std::string(resolved), root + "\\dict.txt");
}

TEST(DictPath, ResultsThatDoNotFitThePathFieldAreRefusedWithoutAWrite) {
  TempDir dir;
  ScopedCurrentDir in(dir.root());
  const size_t cwd = CurrentDirectory().size();
  // Leaves room for a name of at least one byte. With a longer directory the unsigned subtractions
  // below would wrap around and ask for enormous strings.
  ASSERT_LT(cwd + 2, kDictPathSize);
  struct Row {
    std::string name;
    bool fits;
  } rows[] = {
      {"x\\" + std::string(kDictPathSize - 3, 'a'), true},  // 259 bytes and the NUL
      {"x\\" + std::string(kDictPathSize - 2, 'a'), false},
      {std::string(kDictPathSize - 2 - cwd, 'b'), true},  // directory, '\', name: 259 bytes
      {std::string(kDictPathSize - 1 - cwd, 'b'), false},
  };
  for (const Row& row : rows) {
    char resolved[kDictPathSize];
    // Fills the buffer with a known byte, so a refusal that wrote even part of a name into it
    // would show.
    memset(resolved, '#', sizeof(resolved));
    EXPECT_EQ(ResolveDictPath(row.name.c_str(), resolved), row.fits) << row.name.size();
    if (row.fits) {
      // Both accepted names are the longest possible, so they must fill the field up to its NUL: 2
      // + 257 = 259 bytes for the first.
      EXPECT_EQ(strlen(resolved), kDictPathSize - 1);
    } else {
      EXPECT_EQ(std::string(resolved, sizeof(resolved)), std::string(sizeof(resolved), '#'));
    }
  }
}

// --- the parser ---

struct ParseRow {
  const char* what;
  std::string text;
  int32_t result;
  uint32_t slots;  // table_capacity after a load that returned entries
  std::vector<Texts> entries;
};

TEST(TextFormatParse, EdgeCasesOfTheKeywordSearch) {
  const Texts a{"a", "b", "c"};
  const Texts d{"d", "e", "f"};
  std::string no_final_line_end = kHeader + Block(a);
  // Cuts the CR LF behind the final end keyword, as in a file whose last line was left open. That
  // keyword must still be recognised.
  no_final_line_end.resize(no_final_line_end.size() - 2);
  std::string lf_only = Dictionary({a});
  // Removes the CR of each CR LF pair and searches again from the start until none is left.
  for (size_t at; (at = lf_only.find("\r\n")) != std::string::npos;) lf_only.erase(at, 1);

  // A section's length is the distance between its keywords less two bytes, but at least 0, and
  // those two bytes need not be CR LF: "abcd" gives "ab", "12345" gives "123", "xy" and "X" give
  // nothing. Slots count the markers found beforehand, entries the blocks parsed, so a marker
  // inside a text makes 3 slots for 2 entries. A marker without its keywords fails the load.
  const ParseRow rows[] = {
      {"as written", Dictionary({a, d}), 2, 2, {a, d}},
      {"empty sections with CR LF", kHeader + RawBlock("\r\n", "\r\n", "\r\n"), 1, 1,
       {{"", "", ""}}},
      {"empty sections without CR LF", kHeader + RawBlock("", "", ""), 1, 1, {{"", "", ""}}},
      {"one byte before the end keyword", kHeader + RawBlock("X", "Y", "Z"), 1, 1,
       {{"", "", ""}}},
      {"no CR LF before the end keyword drops two bytes", kHeader + RawBlock("abcd", "xy", "12345"),
       1, 1, {{"ab", "", "123"}}},
      {"a text cut at its own end keyword",
       kHeader + RawBlock("a\r\ndurmo_res_ENG_End\r\nb\r\n", "c\r\n", "r\r\n"), 1, 1,
       {{"a", "c", "r"}}},
      {"a marker inside a text adds a slot but no entry",
       Dictionary({{"k", "x\r\ndurmo_res_No.5", "r"}, d}), 2, 3,
       {{"k", "x\r\ndurmo_res_No.5", "r"}, d}},
      {"a block at the very start is not found",
       Block(a).substr(2) + Block(d), 1, 1, {d}},
      {"a marker may use the line end of the end keyword in front of it",
       kHeader + Block(a) + Block(d).substr(2), 2, 2, {a, d}},
      {"a marker needs its CR and its LF",
       Dictionary({{"k", "x\ndurmo_res_No.5 \rdurmo_res_No.6 \n\rdurmo_res_No.7", "r"}, d}), 2, 2,
       {{"k", "x\ndurmo_res_No.5 \rdurmo_res_No.6 \n\rdurmo_res_No.7", "r"}, d}},
      {"the last keyword without its CR LF", no_final_line_end, 1, 1, {a}},
      {"header, numbers and trailer are not read",
       "anything\r\n" + RawBlock("a\r\n", "b\r\n", "c\r\n", "no number") + "tail", 1, 1, {a}},
      {"LF-only line ends hold no marker", lf_only, 0, 0, {}},
      {"no marker at all", "just text", 0, 0, {}},
      {"a marker behind the last block", Dictionary({a}) + "\r\ndurmo_res_No.1\r\n", 0, 0, {}},
  };
  for (const ParseRow& row : rows) {
    SCOPED_TRACE(row.what);
    VPHStringDict dict;
    EXPECT_EQ(dict.LoadFromTXTBuffer(row.text.c_str()), row.result);
    EXPECT_EQ(Entries(dict), row.entries);
    EXPECT_EQ(dict.table_capacity, row.slots);
    // The sizes follow the length of the text and not the outcome of the parse, so they are the
    // same for rows that load nothing.
    EXPECT_EQ(dict.data_size, static_cast<int32_t>(row.text.size()));
    EXPECT_EQ(dict.pool_capacity, row.text.size());
    EXPECT_EQ(dict.pool_used, row.text.size());
    if (row.result == 0) ExpectEmpty(dict);
  }
}

TEST(TextFormatParse, ASectionOfOneByteIsEmptyAndLeavesTheStartKeywordAlone) {
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTBuffer(RawBlock("X", "Y\r\n", "Z\r\n").c_str()), 1);
  const DictEntry& e = dict.entries[0];
  // The 46 bytes in front of the text. The section holds one byte, so going back two from the end
  // keyword would reach the LF at the end of this prefix, and a NUL put there would damage the
  // start keyword.
  const std::string start = "\r\ndurmo_res_No.00000000\r\ndurmo_res_ENG_Start\r\n";
  // Entries point into the pool and do not own their texts, so the empty text begins right behind
  // the start keyword.
  EXPECT_EQ(e.eng, dict.pool + start.size());
  EXPECT_EQ(e.eng_len, 0u);
  EXPECT_EQ(e.eng[0], '\0');
  EXPECT_EQ(std::string(dict.pool, start.size()), start);  // its LF is still there
  EXPECT_EQ(Text(e.chi, e.chi_len), "Y");
}

TEST(TextFormatParse, AMissingKeywordInAnyBlockFailsTheWholeLoad) {
  const char* keywords[] = {"durmo_res_ENG_Start\r\n",      "durmo_res_ENG_End\r\n",
                            "durmo_res_CHI_Start\r\n",      "durmo_res_CHI_End\r\n",
                            "durmo_res_Remark00_Start\r\n", "durmo_res_Remark00_End\r\n"};
  // The first block stays complete. That nothing of it is kept shows that one bad block undoes the
  // entries parsed before it.
  const std::string first = kHeader + Block({"a", "b", "c"});
  for (const char* keyword : keywords) {
    SCOPED_TRACE(keyword);
    std::string second = Block({"d", "e", "f"});
    // Removes the keyword together with its CR LF but leaves the block's marker, so the block is
    // still counted and the parse has to fail inside it.
    second.erase(second.find(keyword), strlen(keyword));
    const std::string text = first + second + kTrailer;
    VPHStringDict dict;
    EXPECT_EQ(dict.LoadFromTXTBuffer(text.c_str()), 0);
    ExpectEmpty(dict);
    // The new text stays in the pool.
    EXPECT_EQ(dict.pool_capacity, text.size());
    // Only the entries go after a failed parse; the pool with the new text is still held, unlike
    // after a failed reload.
    EXPECT_NE(dict.pool, nullptr);
  }
}

TEST(TextFormatParse, ANulInTheFileEndsTheText) {
  TempDir dir;
  const std::string name = dir.Path("with-nul.txt");
  const std::string text = Dictionary({{"a", "b", "c"}}) + std::string(1, '\0') +
                           Block({"d", "e", "f"}) + Block({"g", "h", "i"});
  WriteBytes(name, text);
  VPHStringDict dict;
  EXPECT_EQ(dict.LoadFromTXTFileA(name.c_str()), 1);
  EXPECT_EQ(dict.table_capacity, 1u);  // the markers behind the NUL are not counted
  EXPECT_EQ(Entries(dict), (std::vector<Texts>{{"a", "b", "c"}}));
  // data_size is the length of the whole file, including the two blocks behind the NUL that were
  // not loaded.
  EXPECT_EQ(dict.data_size, static_cast<int32_t>(text.size()));
}

// --- loading ---

TEST(TextFormatLoad, FileLoadKeepsTheResolvedNameAndTheSizes) {
  TempDir dir;
  ScopedCurrentDir in(dir.root());
  const std::string text = Dictionary(kSample);
  WriteBytes(dir.Path("dict.txt"), text);
  VPHStringDict dict;
  EXPECT_EQ(dict.LoadFromTXTFileA("dict.txt"), 4);
  // The path field holds the joined name and not the one passed in, so a later reload doesn't
  // depend on the current directory.
  EXPECT_EQ(std::string(dict.path), CurrentDirectory() + "\\dict.txt");
  EXPECT_EQ(Entries(dict), kSample);
  EXPECT_EQ(dict.GetDataSize(), static_cast<int32_t>(text.size()));
  EXPECT_EQ(dict.pool_capacity, text.size());
  EXPECT_EQ(dict.pool_used, text.size());
  EXPECT_EQ(dict.table_capacity, 4u);
  EXPECT_EQ(dict.entries, dict.table_block);
  // A path is used as it stands, whichever separator it holds.
  const std::string absolute = dir.Path("dict.txt");
  EXPECT_EQ(dict.LoadFromTXTFileA(absolute.c_str()), 4);
  EXPECT_EQ(std::string(dict.path), absolute);
}

// There are two kinds of refusal. A null or too long name changes nothing. A missing or empty file
// is noticed after the path is stored, so path and data_size (-1 or 0) describe the refused file
// while the entries are still the old ones.
TEST(TextFormatLoad, RefusalsBeforeTheOldContentGoesKeepIt) {
  TempDir dir;
  WriteBytes(dir.Path("empty.txt"), "");
  const std::string missing = dir.Path("missing.txt");
  const std::string empty = dir.Path("empty.txt");
  const std::string too_long = dir.Path(std::string(kDictPathSize, 'n'));
  struct Row {
    const char* what;
    const char* name;
    int32_t data_size;
    const char* path;  // null: unchanged
  } rows[] = {
      {"null name", nullptr, 7, nullptr},
      {"name longer than the path field", too_long.c_str(), 7, nullptr},
      {"missing file", missing.c_str(), -1, missing.c_str()},
      {"empty file", empty.c_str(), 0, empty.c_str()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    VPHStringDict dict;
    ASSERT_EQ(dict.LoadFromTXTBuffer(Dictionary(kSample).c_str()), 4);
    // Sets values that no load would produce, so that an unchanged field can be told from one
    // written again.
    strcpy(dict.path, "before");
    dict.data_size = 7;
    EXPECT_EQ(dict.LoadFromTXTFileA(row.name), 0);
    EXPECT_EQ(Entries(dict), kSample);
    EXPECT_EQ(dict.data_size, row.data_size);
    EXPECT_EQ(std::string(dict.path), row.path != nullptr ? row.path : "before");
  }
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTBuffer(Dictionary(kSample).c_str()), 4);
  EXPECT_EQ(dict.LoadFromTXTBuffer(nullptr), 0);
  EXPECT_EQ(dict.LoadFromTXTBuffer(""), 0);
  EXPECT_EQ(Entries(dict), kSample);
  // The two refused buffers leave data_size at 0 although four entries are still loaded, so it
  // can't be used as the size of the content.
  EXPECT_EQ(dict.data_size, 0);
}

TEST(TextFormatLoad, TheSizeLimitIsTwoHundredMillionBytes) {
  TempDir dir;
  const std::string name = dir.Path("big.txt");
  const std::string text = Dictionary({{"big", "b", "c"}});
  WriteBytes(name, text);
  // Extends the file with zero bytes to exactly the limit, which is still accepted. The pool is
  // sized for the whole file, not for the short text at its start.
  fs::resize_file(name, 200000000);  // the zero bytes behind the text end every search
  VPHStringDict dict;
  EXPECT_EQ(dict.LoadFromTXTFileA(name.c_str()), 1);
  EXPECT_EQ(dict.data_size, 200000000);
  EXPECT_EQ(dict.pool_capacity, 200000000u);
  EXPECT_EQ(Entries(dict), (std::vector<Texts>{{"big", "b", "c"}}));

  // One byte over the limit is refused before the old content goes: data_size takes the refused
  // file's size and the entries stay.
  fs::resize_file(name, 200000001);
  EXPECT_EQ(dict.LoadFromTXTFileA(name.c_str()), 0);
  EXPECT_EQ(dict.data_size, 200000001);
  EXPECT_EQ(Entries(dict), (std::vector<Texts>{{"big", "b", "c"}}));
}

TEST(TextFormatLoad, ABufferLoadCopiesTheTextEvenFromItsOwnPool) {
  const std::string inner = Dictionary({{"inner", "i", "j"}});
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTBuffer(Dictionary(kSample).c_str()), 4);
  EXPECT_EQ(std::string(dict.path), "");
  // Puts a complete dictionary text into an entry, so the next load reads from memory that belongs
  // to the dictionary. Releasing or overwriting the pool before the copy would destroy the source.
  ASSERT_EQ(dict.SetCHIText(0, inner.c_str()), 1);
  // The text lies in the pool that the load replaces.
  EXPECT_EQ(dict.LoadFromTXTBuffer(dict.entries[0].chi), 1);
  EXPECT_EQ(Entries(dict), (std::vector<Texts>{{"inner", "i", "j"}}));

  std::string outside = Dictionary(kSample);
  ASSERT_EQ(dict.LoadFromTXTBuffer(outside.c_str()), 4);
  // Overwrites the caller's buffer after the load; the entries must not change, since they point
  // into the dictionary's own copy.
  outside.assign(outside.size(), 'x');
  EXPECT_EQ(Entries(dict), kSample);
}

TEST(TextFormatLoad, ABufferInItsOwnPoolIsCopiedEvenWhenThatPoolWouldFitIt) {
  // A pool grown to about twice the inner text's size would take the next load, were the text
  // not in it.
  const std::string inner = Dictionary({{"inner", std::string(1200000, 'c'), "j"}});
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTBuffer(Dictionary(kSample).c_str()), 4);
  ASSERT_EQ(dict.SetCHIText(0, inner.c_str()), 1);
  // Makes sure that the pool is within the limit for reuse, at most twice the need. If the pool's
  // growth changed, this would fail instead of letting the test pass without reaching the case it
  // is for.
  ASSERT_LE(dict.pool_capacity / 2, inner.size());
  EXPECT_EQ(dict.LoadFromTXTBuffer(dict.entries[0].chi), 1);
  EXPECT_EQ(Entries(dict), (std::vector<Texts>{{"inner", std::string(1200000, 'c'), "j"}}));
}

TEST(TextFormatLoad, ALoadKeepsTheBlocksOnlyWhenTheyFitAndAreAtMostTwiceTheNeed) {
  TempDir dir;
  const std::string name = dir.Path("dict.txt");
  std::vector<Texts> many;
  // The keys have the same width, so the text is 75 + 100 * 170 + 25 = 17100 bytes long. kSample
  // makes 823, well under half, which is why it gets new blocks below.
  for (int i = 0; i < 100; ++i) many.push_back({"key" + std::to_string(1000 + i), "c", "r"});
  const std::string text = Dictionary(many);
  WriteBytes(name, text);
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTFileA(name.c_str()), 100);
  // The addresses after the first load. Equal addresses after the next three loads show that the
  // blocks were reused and not just replaced by others of the same size.
  const char* pool = dict.pool;
  const DictEntry* table = dict.table_block;
  // The same text again, by every loader: the same blocks.
  EXPECT_EQ(dict.ReloadTXTFile(), 100);
  EXPECT_EQ(dict.LoadFromTXTBuffer(text.c_str()), 100);
  EXPECT_EQ(dict.LoadFromTXTFileA(name.c_str()), 100);
  EXPECT_EQ(dict.pool, pool);
  EXPECT_EQ(dict.table_block, table);
  EXPECT_EQ(dict.count, 100u);
  EXPECT_EQ(dict.pool_capacity, text.size());
  EXPECT_EQ(Entries(dict), many);
  // A text of less than half the size gets blocks of its own, so that a small dictionary does not
  // keep a big one's memory.
  EXPECT_EQ(dict.LoadFromTXTBuffer(Dictionary(kSample).c_str()), 4);
  EXPECT_NE(dict.pool, pool);
  EXPECT_EQ(dict.table_capacity, 4u);
  EXPECT_EQ(Entries(dict), kSample);
}

// A text of several MiB, copied into the pool a chunk at a time ahead of the cut: the loads from
// memory, into a new dictionary and into one whose blocks it reuses, agree with the file's.
TEST(TextFormatLoad, ALargeTextLoadsTheSameFromMemoryAsFromItsFile) {
  TempDir dir;
  const std::string name = dir.Path("large.txt");
  std::vector<Texts> many;
  for (int i = 0; i < 60000; ++i) {
    const std::string n = std::to_string(100000 + i);
    // The lengths vary with i, so block borders fall at many different places relative to the
    // copied chunks, and a keyword split between two chunks is likely to occur.
    many.push_back({"key " + n, "chi " + n + std::string(i % 37, 'c'), i % 5 == 0 ? "" : "r" + n});
  }
  const std::string text = Dictionary(many);
  ASSERT_GT(text.size(), 8u << 20);
  WriteBytes(name, text);
  VPHStringDict from_file;
  ASSERT_EQ(from_file.LoadFromTXTFileA(name.c_str()), 60000);
  EXPECT_EQ(Entries(from_file), many);
  VPHStringDict dict;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round == 0 ? "new blocks" : "reused blocks");
    ASSERT_EQ(dict.LoadFromTXTBuffer(text.c_str()), 60000);
    EXPECT_EQ(Entries(dict), many);
    // Compares the pools after the cut, including the NULs put behind the texts and three bytes
    // past the end of the text, so the loaders must leave the same bytes there too.
    EXPECT_EQ(memcmp(dict.pool, from_file.pool, text.size() + 3), 0);
  }
}

TEST(TextFormatLoad, ReloadReadsThePathAgain) {
  TempDir dir;
  const std::string name = dir.Path("dict.txt");
  WriteBytes(name, Dictionary(kSample));
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTFileA(name.c_str()), 4);
  WriteBytes(name, Dictionary({{"changed", "c", "r"}}));
  EXPECT_EQ(dict.ReloadTXTFile(), 1);
  EXPECT_EQ(Entries(dict), (std::vector<Texts>{{"changed", "c", "r"}}));
  EXPECT_EQ(std::string(dict.path), name);

  // After a load from memory the path is empty: the current directory is no file.
  ASSERT_EQ(dict.LoadFromTXTBuffer(Dictionary(kSample).c_str()), 4);
  // Unlike a refused LoadFromTXTFileA, a failed reload doesn't keep the old content: entries,
  // table and pool are gone.
  EXPECT_EQ(dict.ReloadTXTFile(), 0);
  ExpectEmpty(dict);
  EXPECT_EQ(dict.pool, nullptr);
  EXPECT_EQ(dict.pool_capacity, 0u);
}

TEST(TextFormatLoad, ARelativePathIsKeptWholeSoThatReloadWorksFromAnotherDirectory) {
  TempDir dir;
  TempDir elsewhere;
  WriteBytes(dir.Path("sub/d.txt"), Dictionary(kSample));
  VPHStringDict dict;
  std::string expected;
  {
    // The scope restores the earlier current directory, so that the reload below runs from a place
    // where "sub/d.txt" doesn't lead to the file.
    ScopedCurrentDir in(dir.root());
    ASSERT_EQ(dict.LoadFromTXTFileA("sub/d.txt"), 4);
    expected = CurrentDirectory() + "\\sub/d.txt";
  }
  EXPECT_EQ(std::string(dict.path), expected);
  ScopedCurrentDir in(elsewhere.root());
  WriteBytes(dir.Path("sub/d.txt"), Dictionary({{"changed", "c", "r"}}));
  EXPECT_EQ(dict.ReloadTXTFile(), 1);
  EXPECT_EQ(Entries(dict), (std::vector<Texts>{{"changed", "c", "r"}}));
  EXPECT_EQ(std::string(dict.path), expected);
}

// --- saving ---

TEST(TextFormatSave, SavedTextsLoadBackByteForByte) {
  TempDir dir;
  const std::string name = dir.Path("saved.txt");
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTBuffer(Dictionary(kSample).c_str()), 4);
  const int32_t written = dict.SaveToTXTFileA(name.c_str());
  const std::string saved = ReadBytes(name);
  EXPECT_EQ(written, static_cast<int32_t>(saved.size()));
  // Blocks numbered from 0, the writer's layout exactly.
  std::string expected;
  for (size_t i = 0; i < kSample.size(); ++i) {
    // Seven zeros and one digit give the eight digits of the number. This holds only while kSample
    // has at most ten entries.
    expected += RawBlock(kSample[i].eng + "\r\n", kSample[i].chi + "\r\n",
                         kSample[i].remark + "\r\n", "0000000" + std::to_string(i));
  }
  EXPECT_EQ(WithoutHeader(saved), expected + kTrailer);

  VPHStringDict loaded;
  EXPECT_EQ(loaded.LoadFromTXTFileA(name.c_str()), 4);
  EXPECT_EQ(Entries(loaded), kSample);
}

TEST(TextFormatSave, NullOrEmptyTextsAreSavedAsEmptySections) {
  TempDir dir;
  const std::string name = dir.Path("saved.txt");
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTBuffer(Dictionary({{"k", "chi", "remark"}}).c_str()), 1);
  // The length stays 3 here, and the remark keeps its pointer but gets length 0. Either a null
  // pointer or a zero length must be enough to make the section empty.
  dict.entries[0].chi = nullptr;
  dict.entries[0].remark_len = 0;
  dict.SaveToTXTFileA(name.c_str());
  VPHStringDict loaded;
  ASSERT_EQ(loaded.LoadFromTXTFileA(name.c_str()), 1);
  EXPECT_EQ(Entries(loaded), (std::vector<Texts>{{"k", "", ""}}));
}

TEST(TextFormatSave, SavingTwiceAppendsASecondRunThatLoadsInFileOrder) {
  TempDir dir;
  const std::string name = dir.Path("twice.txt");
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTBuffer(Dictionary(kSample).c_str()), 4);
  const int32_t first = dict.SaveToTXTFileA(name.c_str());
  const int32_t second = dict.SaveToTXTFileA(name.c_str());
  // The header has a fixed width whatever the time, so two runs over the same entries have equal
  // sizes.
  EXPECT_EQ(first, second);
  EXPECT_EQ(ReadBytes(name).size(), static_cast<size_t>(first + second));
  VPHStringDict loaded;
  // The second run brings its own header and trailer into the middle of the file. The loader skips
  // what lies between blocks and doesn't merge equal keys, so 4 + 4 entries come back.
  EXPECT_EQ(loaded.LoadFromTXTFileA(name.c_str()), 8);
  std::vector<Texts> both = kSample;
  both.insert(both.end(), kSample.begin(), kSample.end());
  EXPECT_EQ(Entries(loaded), both);
}

TEST(TextFormatSave, AnEmptyOrReleasedDictionarySavesHeaderAndTrailerOnly) {
  TempDir dir;
  VPHStringDict fresh;
  // 75 bytes of header and 25 of trailer.
  EXPECT_EQ(fresh.SaveToTXTFileA(dir.Path("new.txt").c_str()), 100);
  VPHStringDict released;
  ASSERT_EQ(released.LoadFromTXTBuffer(Dictionary(kSample).c_str()), 4);
  released.Release();  // count stays 4, the table is gone
  EXPECT_EQ(released.SaveToTXTFileA(dir.Path("released.txt").c_str()), 100);
  for (const char* file : {"new.txt", "released.txt"}) {
    const std::string saved = ReadBytes(dir.Path(file));
    ASSERT_EQ(saved.size(), 100u);
    EXPECT_EQ(saved.substr(75), kTrailer);
  }
  EXPECT_EQ(fresh.SaveToTXTFileA(nullptr), 0);
}

TEST(TextFormatSave, EachFailedAppendCountsMinusOne) {
  TempDir dir;
  const std::string name = dir.Path("no folder/saved.txt");
  VPHStringDict dict;
  // Header and trailer are appended separately and each failure adds -1 to the result. With
  // entries the blocks go out as one more append, whatever their number, which gives -3 below.
  EXPECT_EQ(dict.SaveToTXTFileA(name.c_str()), -2);  // no blocks: two appends
  ASSERT_EQ(dict.LoadFromTXTBuffer(Dictionary(kSample).c_str()), 4);
  EXPECT_EQ(dict.SaveToTXTFileA(name.c_str()), -3);
  EXPECT_FALSE(raro_test::FileExists(name));
}

// A refused load leaves data_size at 0, -1 or another file's size while the entries stay; the
// writer must not size its buffer by it.
TEST(TextFormatSave, TheBufferFitsTheEntriesWhateverTheDataSize) {
  TempDir dir;
  WriteBytes(dir.Path("empty.txt"), "");
  const std::vector<Texts> big = {{std::string(5000, 'k'), std::string(20000, 'c'), "r"},
                                  {"k2", std::string(3000, 'd'), std::string(4000, 'e')}};
  VPHStringDict dict;
  ASSERT_EQ(dict.LoadFromTXTBuffer(Dictionary(big).c_str()), 2);
  ASSERT_GT(dict.SaveToTXTFileA(dir.Path("reference.txt").c_str()), 0);
  // Saved while data_size still matched the content, so later saves can be compared with it. The
  // header is left out because its time may differ.
  const std::string reference = WithoutHeader(ReadBytes(dir.Path("reference.txt")));
  // The first two leave data_size at 0 and -1 through real refusals. The last is only a signal to
  // set the field by hand.
  const std::string refusals[] = {dir.Path("empty.txt"), dir.Path("missing.txt"), ""};
  for (const std::string& refused : refusals) {
    SCOPED_TRACE(refused);
    if (refused.empty()) {
      dict.data_size = 1;  // as another file's size would leave it
    } else {
      EXPECT_EQ(dict.LoadFromTXTFileA(refused.c_str()), 0);
    }
    const std::string out = dir.Path("out.txt");
    // Saving appends, so output left from the round before would end up in the comparison.
    fs::remove(out);
    EXPECT_GT(dict.SaveToTXTFileA(out.c_str()), 0);
    EXPECT_EQ(WithoutHeader(ReadBytes(out)), reference);
  }
}

TEST(TextFormatSave, BlockNumbersWiderThanEightDigitsFitTheirBlock) {
  char eng[] = "key";
  char chi[] = "\xd6\xd0";
  // The remark is null with a length of 9, which must neither be read nor written. The lengths 3
  // and 2 are the 5 text bytes counted below.
  const DictEntry entry = {eng, chi, nullptr, 3, 2, 9};
  struct Row {
    uint32_t number;
    std::string digits;
  } rows[] = {{0, "00000000"},           {7, "00000007"},
              {10000000, "10000000"},    {99999999, "99999999"},
              {100000000, "100000000"},  {123456789, "123456789"},
              {4294967295u, "4294967295"}};
  for (const Row& row : rows) {
    // 16 bytes more than the bound, filled with a known byte, so a write past the bound lands
    // inside the vector and can be seen.
    std::vector<char> out(TXTBlockBound(entry) + 16, '#');
    const size_t n = ComposeTXTBlock(out.data(), row.number, entry);
    EXPECT_LE(n, TXTBlockBound(entry));
    // The byte behind the block must be untouched: the composer adds no NUL and its return value
    // is the exact length.
    EXPECT_EQ(out[n], '#');
    EXPECT_EQ(std::string(out.data(), n), RawBlock("key\r\n", chi + std::string("\r\n"), "\r\n",
                                                   row.digits));
    // The fixed byte count assumes eight digits. Larger numbers add up to two more, as 4294967295
    // has ten, and the bound has to cover those as well.
    if (row.digits.size() == 8) {
      EXPECT_EQ(n, kTXTBlockFixedBytes + 5);
    }
  }
}

SYSTEMTIME Time(int year, int month, int day, int hour, int minute, int second) {
  // Starts from zeros, so milliseconds and the day of the week are 0 unless a test sets them.
  SYSTEMTIME t = {};
  t.wYear = static_cast<WORD>(year);
  t.wMonth = static_cast<WORD>(month);
  t.wDay = static_cast<WORD>(day);
  t.wHour = static_cast<WORD>(hour);
  t.wMinute = static_cast<WORD>(minute);
  t.wSecond = static_cast<WORD>(second);
  return t;
}

std::string Stamp(const SYSTEMTIME& t) {
  char out[64];
  snprintf(out, sizeof(out), "%04d-%02d-%02d %02d:%02d:%02d", t.wYear, t.wMonth, t.wDay, t.wHour,
           t.wMinute, t.wSecond);
  return out;
}

TEST(TextFormatSave, TheHeaderTimeIsChinaStandardTimeWithTheDateCarried) {
  // The time is UTC plus 8 hours, so 17:30 becomes 25:30, that is 01:30 the next day. The February
  // rows cover the leap year rule: 2012 and 2000 have a 29th, 2011 and 1900 do not. The last row
  // carries through the month into a new year.
  struct Row {
    SYSTEMTIME utc;
    std::string expected;
  } rows[] = {
      {Time(2012, 3, 5, 10, 0, 0), "2012-03-05 18:00:00"},
      {Time(2012, 3, 5, 15, 59, 59), "2012-03-05 23:59:59"},
      {Time(2012, 3, 5, 17, 30, 0), "2012-03-06 01:30:00"},
      {Time(2012, 4, 30, 16, 0, 0), "2012-05-01 00:00:00"},
      {Time(2012, 2, 28, 20, 0, 0), "2012-02-29 04:00:00"},
      {Time(2011, 2, 28, 20, 0, 0), "2011-03-01 04:00:00"},
      {Time(2000, 2, 28, 16, 0, 0), "2000-02-29 00:00:00"},
      {Time(1900, 2, 28, 16, 0, 0), "1900-03-01 00:00:00"},
      {Time(2012, 12, 31, 23, 59, 59), "2013-01-01 07:59:59"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Stamp(ChinaStandardTime(row.utc)), row.expected) << Stamp(row.utc);
  }
  // 20:00 plus 8 hours falls on Sunday, so the day of the week has to wrap from 6 to 0 and not go
  // on to 7.
  SYSTEMTIME saturday = Time(2012, 3, 10, 20, 0, 0);
  saturday.wDayOfWeek = 6;
  EXPECT_EQ(ChinaStandardTime(saturday).wDayOfWeek, 0);
}

TEST(TextFormatSave, TheHeaderLineHasItsShape) {
  char header[kTXTHeaderBufferBytes];
  // The returned length leaves out the NUL. 17:14:09 UTC is 01:14:09 on the following day in the
  // header.
  EXPECT_EQ(FormatTXTHeader(Time(2012, 3, 5, 17, 14, 9), header), 75u);
  EXPECT_EQ(std::string(header),
            "Vorpenhale VPHStringDict::SaveToTXTFileA Ver.0.19 2012-03-06 01:14:09\r\n\r\n\r\n");

  TempDir dir;
  const std::string name = dir.Path("stamped.txt");
  SYSTEMTIME before;
  // The clock is read before and after the save, because the exact second of the header can't be
  // known. The stamp has to lie between the two.
  GetSystemTime(&before);
  VPHStringDict dict;
  dict.SaveToTXTFileA(name.c_str());
  SYSTEMTIME after;
  GetSystemTime(&after);
  const std::string saved = ReadBytes(name);
  ASSERT_EQ(saved.size(), 100u);
  EXPECT_EQ(saved.substr(0, 50), "Vorpenhale VPHStringDict::SaveToTXTFileA Ver.0.19 ");
  // The stamp fills bytes 50 to 68, so the three line ends start at 69.
  EXPECT_EQ(saved.substr(69, 6), "\r\n\r\n\r\n");
  const std::string stamp = saved.substr(50, 19);
  const std::string shape = "####-##-## ##:##:##";
  for (size_t i = 0; i < shape.size(); ++i) {
    EXPECT_TRUE(shape[i] == '#' ? isdigit(static_cast<unsigned char>(stamp[i])) != 0
                                : stamp[i] == shape[i])
        << stamp;
  }
  // The fields have a fixed width and run from year to second, so comparing the strings orders the
  // times. The equal cases cover a save within the same second as either reading.
  EXPECT_TRUE(stamp == Stamp(ChinaStandardTime(before)) ||
              stamp == Stamp(ChinaStandardTime(after)) ||
              (stamp > Stamp(ChinaStandardTime(before)) &&
               stamp < Stamp(ChinaStandardTime(after))))
      << stamp;
}

}  // namespace
