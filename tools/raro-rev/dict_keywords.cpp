/*
 * Finds the keywords that frame the blocks of a text dictionary and reports where their order
 * breaks. FindKeywords lists them by position, VisitBlockOrder walks that list against the fixed
 * cycle of a block, and DescribeDeviation puts a break into words. The numeric value of a
 * DictKeyword is its index in the keyword table and its place in the cycle, so enum and table must
 * keep the same order.
 */
#include "tools/raro-rev/DictKeywords.h"

#include <algorithm>
#include <cstring>

#include "dict/TextKeywords.h"

namespace {

// The library's own keywords, in block order.
const std::string kKeywordBytes[kDictKeywordCount] = {
    kTXTMarker, kTXTEngStart,    kTXTEngEnd,   kTXTChiStart,
    kTXTChiEnd, kTXTRemarkStart, kTXTRemarkEnd};

// The order is a ring: after the remark's end keyword, number 6 of 0 to 6, the modulo leads back
// to the marker of the next block.
DictKeyword Next(DictKeyword keyword) {
  return static_cast<DictKeyword>((static_cast<int>(keyword) + 1) % kDictKeywordCount);
}

}  // namespace

const char kDictTrailerName[] = "durmo_res_All_End";

const std::string& KeywordBytes(DictKeyword keyword) {
  return kKeywordBytes[static_cast<int>(keyword)];
}

std::string KeywordName(DictKeyword keyword) {
  std::string name = KeywordBytes(keyword);
  name.erase(
      std::remove_if(name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n'; }),
      name.end());
  return name;
}

std::vector<KeywordAt> FindKeywords(const std::string& text) {
  // Every keyword holds "durmo_res_": one pass finds those, and each is told apart where it
  // stands. The text ends at its first NUL and goes on with the loader's CR LF.
  static const std::string kFamily = "durmo_res_";
  const size_t end = strlen(text.c_str());
  // Compares directly while the keyword fits in the text. Past the end it sees a CR at end, an LF
  // at end + 1 and NULs after that, so a keyword closed by the last line still matches when the
  // file lacks its final line break.
  auto matches = [&](size_t at, const std::string& bytes) {
    if (at + bytes.size() <= end) return memcmp(text.data() + at, bytes.data(), bytes.size()) == 0;
    for (size_t k = 0; k < bytes.size(); ++k) {
      size_t i = at + k;
      char c = i < end ? text[i] : (i - end < 2 ? "\r\n"[i - end] : '\0');
      if (c != bytes[k]) return false;
    }
    return true;
  };
  std::vector<KeywordAt> found;
  // npos is larger than end, so this one test stops the loop both when nothing more is found and
  // when the hit lies behind the first NUL.
  for (size_t at = text.find(kFamily); at < end; at = text.find(kFamily, at + 1)) {
    // The letter behind the family name tells the candidates apart.
    const char letter = at + kFamily.size() < end ? text[at + kFamily.size()] : '\0';
    // An empty range, so an unknown letter, such as the A of the trailer, tries no keyword.
    int first = 0, last = -1;
    switch (letter) {
      case 'N':
        first = last = 0;
        break;
      case 'E':
        first = 1, last = 2;
        break;
      case 'C':
        first = 3, last = 4;
        break;
      case 'R':
        first = 5, last = 6;
        break;
      default:
        break;
    }
    for (int k = first; k <= last; ++k) {
      const size_t start = k == 0 ? at - 2 : at;  // the marker begins with its CR LF
      // A marker's offset is that of its CR: a family name at 102 gives 100. With fewer than two
      // bytes in front there is no room for the CR LF, and the test on at keeps the wrapped start
      // from being used.
      if ((k != 0 || at >= 2) && matches(start, kKeywordBytes[k])) {
        found.push_back({static_cast<DictKeyword>(k), start});
        break;
      }
    }
  }
  return found;
}

// After a break the walk goes on from the keyword it found, so one gap is reported once. If the
// Chinese start follows a marker directly, the missing English start is visited and the Chinese
// end is expected next.
void VisitBlockOrder(const std::vector<KeywordAt>& keywords,
                     const std::function<void(const BlockDeviation&)>& visit) {
  if (keywords.empty()) return;
  DictKeyword expected = DictKeyword::kMarker;
  size_t markers = 0;
  for (const KeywordAt& k : keywords) {
    size_t block = markers == 0 ? 0 : markers - 1;
    if (k.keyword != expected) {
      BlockDeviation d;
      // Blocks count from 0. A missing marker belongs to the block about to begin, so after one
      // marker it is block 1, while another missing keyword belongs to block 0.
      d.block = expected == DictKeyword::kMarker ? markers : block;
      d.expected = expected;
      d.at_end = false;
      d.found = k;
      visit(d);
    }
    if (k.keyword == DictKeyword::kMarker) ++markers;
    expected = Next(k.keyword);
  }
  // A list that stops inside a block has no later keyword to show the gap, so it is reported here
  // with the last keyword found.
  if (expected != DictKeyword::kMarker) {
    BlockDeviation d;
    d.block = markers == 0 ? 0 : markers - 1;
    d.expected = expected;
    d.at_end = true;
    d.found = keywords.back();
    visit(d);
  }
}

std::vector<BlockDeviation> CheckBlockOrder(const std::vector<KeywordAt>& keywords,
                                            size_t limit) {
  std::vector<BlockDeviation> deviations;
  VisitBlockOrder(keywords, [&](const BlockDeviation& d) {
    if (deviations.size() < limit) deviations.push_back(d);
  });
  return deviations;
}

// Looks for a keyword that the text would form once it stands between line breaks, as with a
// marker name at its very start. The earliest hit wins.
bool FindKeywordInText(const std::string& text, DictKeyword* keyword, size_t* offset) {
  const std::string written = "\r\n" + text + "\r\n";
  size_t first = std::string::npos;
  for (int k = 0; k < kDictKeywordCount; ++k) {
    size_t at = written.find(kKeywordBytes[k]);
    if (at < first) {
      first = at;
      *keyword = static_cast<DictKeyword>(k);
    }
  }
  // The two bytes put in front are taken off again: 10 in written is 8 in text, and a hit that
  // starts in the added CR LF becomes 0.
  if (first == std::string::npos) return false;
  *offset = first < 2 ? 0 : first - 2;
  return true;
}

std::string DescribeDeviation(const BlockDeviation& d, bool with_offset) {
  std::string lacks = "block " + std::to_string(d.block) + " lacks ";
  lacks += d.expected == DictKeyword::kMarker ? "its CR LF " + KeywordName(d.expected) + " marker"
                                              : KeywordName(d.expected);
  const std::string found = KeywordName(d.found.keyword);
  const std::string at = std::to_string(d.found.offset);
  if (d.at_end) {
    return lacks + (with_offset ? "" : " here") + ": the text ends after the " + found +
           " at byte offset " + at;
  }
  return lacks + (with_offset ? " before byte offset " + at + " (where " + found + " stands)"
                              : " here, where " + found + " stands");
}
