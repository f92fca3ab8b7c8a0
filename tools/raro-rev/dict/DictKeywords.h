// The keywords of the text dictionary format as the library's loader searches for them, and the
// order a loadable block gives them. The loader does not read line by line: it searches forward
// for each keyword in turn, so these are what decide how a file loads.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// In the order one block holds them.
enum class DictKeyword {
  kMarker,
  kEngStart,
  kEngEnd,
  kChiStart,
  kChiEnd,
  kRemarkStart,
  kRemarkEnd
};
constexpr int kDictKeywordCount = 7;

// The bytes searched for, CR and LF included ("\r\ndurmo_res_No.", "durmo_res_ENG_Start\r\n", ...).
const std::string& KeywordBytes(DictKeyword keyword);

// The keyword for people: its bytes without CR and LF ("durmo_res_ENG_Start").
std::string KeywordName(DictKeyword keyword);

// The trailer a save writes behind the blocks, which nothing searches for.
extern const char kDictTrailerName[];

struct KeywordAt {
  DictKeyword keyword;
  size_t offset;  // of its first byte
};

// Every keyword in `text` as the loader sees it: the bytes up to the first NUL with CR LF behind
// them (the loader adds those, so a last keyword without its line end matches). In order of offset.
std::vector<KeywordAt> FindKeywords(const std::string& text);

// FindKeywords over a text that arrives in pieces (a file read in blocks), so that neither the
// text nor its keywords stand whole in memory: FeedKeywords takes the pieces in order (none may
// hold a NUL: the text ends in front of its first one), FinishKeywords marks the end. Each keyword
// goes to `visit` once the bytes behind it are in; `family`, when set, also gets every
// "durmo_res_" in the text, keyword or not, as the bytes from there on that are held (a keyword's
// length at least, short of the text's end). Holds at most one piece and a keyword's length.
struct KeywordScan {
  std::function<void(const KeywordAt&)> visit;
  std::function<void(std::string_view)> family;
  std::string held;  // the bytes not yet searched through, from offset `base` of the text
  size_t base = 0;
  size_t next = 0;  // in `held`: where the search goes on
};
void FeedKeywords(KeywordScan* scan, std::string_view piece);
void FinishKeywords(KeywordScan* scan);

// A place where the keywords of a file leave the order of a block (marker, ENG start and end, CHI
// start and end, Remark00 start and end, then the next marker).
struct BlockDeviation {
  size_t block;          // the block counted from 0, by the markers seen so far
  DictKeyword expected;  // the keyword that should have come next
  bool at_end;           // true: the text ended instead
  KeywordAt found;       // else: the keyword that stands there instead
};

// Walks `keywords` (from FindKeywords) through the block order. After a deviation it goes on as if
// the keyword found stood in its place, so one missing keyword gives one deviation. An empty list
// (no keyword at all) gives none.
// VisitBlockOrder gives each deviation to `visit` as it is found, for files of millions of them;
// CheckBlockOrder keeps the first `limit`. A BlockOrderWalk does the same one keyword at a time:
// StepBlockOrder for each in order of offset, then EndBlockOrder.
struct BlockOrderWalk {
  DictKeyword expected = DictKeyword::kMarker;
  size_t markers = 0;
  bool any = false;
  KeywordAt last{DictKeyword::kMarker, 0};
};
void StepBlockOrder(BlockOrderWalk* walk, const KeywordAt& keyword,
                    const std::function<void(const BlockDeviation&)>& visit);
void EndBlockOrder(const BlockOrderWalk& walk,
                   const std::function<void(const BlockDeviation&)>& visit);
void VisitBlockOrder(const std::vector<KeywordAt>& keywords,
                     const std::function<void(const BlockDeviation&)>& visit);
std::vector<BlockDeviation> CheckBlockOrder(const std::vector<KeywordAt>& keywords,
                                            size_t limit = static_cast<size_t>(-1));

// The first keyword that `text` would form once written as a section text, between the start
// keyword's CR LF and the CR LF in front of the end keyword. True with *keyword and *offset (from
// the start of `text`; 0 when the keyword begins in the CR LF in front); false when it is free of
// keywords and so survives a save and a load unchanged.
bool FindKeywordInText(const std::string& text, DictKeyword* keyword, size_t* offset);

// One line for a deviation: "block 5 lacks durmo_res_CHI_End before byte offset 812 (where
// durmo_res_Remark00_Start stands)"; without `with_offset`, "block 5 lacks durmo_res_CHI_End
// here, where durmo_res_Remark00_Start stands", for a line that gives the offset itself.
std::string DescribeDeviation(const BlockDeviation& deviation, bool with_offset);
