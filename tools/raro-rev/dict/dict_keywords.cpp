#include "tools/raro-rev/dict/DictKeywords.h"

#include <algorithm>
#include <cstring>

#include "dict/TextKeywords.h"

namespace {

// The library's own keywords, in block order.
const std::string kKeywordBytes[kDictKeywordCount] = {
    kTXTMarker, kTXTEngStart,    kTXTEngEnd,   kTXTChiStart,
    kTXTChiEnd, kTXTRemarkStart, kTXTRemarkEnd};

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

namespace {

const std::string kFamily = "durmo_res_";

// The bytes a keyword that begins at its family name may reach: the longest keyword.
size_t LongestKeyword() {
  size_t longest = 0;
  for (const std::string& k : kKeywordBytes) longest = std::max(longest, k.size());
  return longest;
}

// Searches scan->held from scan->next. Short of the text's end (`final` false), a family name
// whose keyword could reach past the bytes held waits for the next piece.
void SearchHeld(KeywordScan* scan, bool final) {
  static const size_t kReach = LongestKeyword();
  const std::string& text = scan->held;
  const size_t end = text.size();
  // Behind the text's end stands the loader's CR LF.
  auto matches = [&](size_t at, const std::string& bytes) {
    if (at + bytes.size() <= end) return memcmp(text.data() + at, bytes.data(), bytes.size()) == 0;
    for (size_t k = 0; k < bytes.size(); ++k) {
      size_t i = at + k;
      char c = i < end ? text[i] : (i - end < 2 ? "\r\n"[i - end] : '\0');
      if (c != bytes[k]) return false;
    }
    return true;
  };
  size_t at = text.find(kFamily, scan->next);
  for (; at != std::string::npos; at = text.find(kFamily, at + 1)) {
    if (!final && at + kReach > end) break;
    if (scan->family) scan->family(std::string_view(text).substr(at));
    // The letter behind the family name tells the candidates apart.
    const char letter = at + kFamily.size() < end ? text[at + kFamily.size()] : '\0';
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
      if ((k != 0 || at >= 2) && matches(start, kKeywordBytes[k])) {
        if (scan->visit) scan->visit({static_cast<DictKeyword>(k), scan->base + start});
        break;
      }
    }
  }
  if (final) return;
  // Where the search goes on: at the family name that waits, or where one could still begin.
  size_t resume = at;
  if (at == std::string::npos) resume = end + 1 > kFamily.size() ? end + 1 - kFamily.size() : 0;
  resume = std::max(resume, scan->next);
  // A marker begins two bytes in front of its family name: those stay.
  const size_t drop = resume >= 2 ? resume - 2 : 0;
  scan->held.erase(0, drop);
  scan->base += drop;
  scan->next = resume - drop;
}

}  // namespace

void FeedKeywords(KeywordScan* scan, std::string_view piece) {
  scan->held.append(piece.data(), piece.size());
  SearchHeld(scan, false);
}

void FinishKeywords(KeywordScan* scan) {
  SearchHeld(scan, true);
  scan->held.clear();
}

std::vector<KeywordAt> FindKeywords(const std::string& text) {
  std::vector<KeywordAt> found;
  KeywordScan scan;
  scan.visit = [&](const KeywordAt& k) { found.push_back(k); };
  // The text ends at its first NUL; fed in pieces, so that no second copy of it is made.
  const std::string_view bytes(text.c_str(), strlen(text.c_str()));
  constexpr size_t kPiece = size_t{1} << 20;
  for (size_t at = 0; at < bytes.size(); at += kPiece) {
    FeedKeywords(&scan, bytes.substr(at, kPiece));
  }
  FinishKeywords(&scan);
  return found;
}

void StepBlockOrder(BlockOrderWalk* walk, const KeywordAt& k,
                    const std::function<void(const BlockDeviation&)>& visit) {
  size_t block = walk->markers == 0 ? 0 : walk->markers - 1;
  if (k.keyword != walk->expected) {
    BlockDeviation d;
    d.block = walk->expected == DictKeyword::kMarker ? walk->markers : block;
    d.expected = walk->expected;
    d.at_end = false;
    d.found = k;
    visit(d);
  }
  if (k.keyword == DictKeyword::kMarker) ++walk->markers;
  walk->expected = Next(k.keyword);
  walk->any = true;
  walk->last = k;
}

void EndBlockOrder(const BlockOrderWalk& walk,
                   const std::function<void(const BlockDeviation&)>& visit) {
  if (!walk.any || walk.expected == DictKeyword::kMarker) return;
  BlockDeviation d;
  d.block = walk.markers == 0 ? 0 : walk.markers - 1;
  d.expected = walk.expected;
  d.at_end = true;
  d.found = walk.last;
  visit(d);
}

void VisitBlockOrder(const std::vector<KeywordAt>& keywords,
                     const std::function<void(const BlockDeviation&)>& visit) {
  BlockOrderWalk walk;
  for (const KeywordAt& k : keywords) StepBlockOrder(&walk, k, visit);
  EndBlockOrder(walk, visit);
}

std::vector<BlockDeviation> CheckBlockOrder(const std::vector<KeywordAt>& keywords,
                                            size_t limit) {
  std::vector<BlockDeviation> deviations;
  VisitBlockOrder(keywords, [&](const BlockDeviation& d) {
    if (deviations.size() < limit) deviations.push_back(d);
  });
  return deviations;
}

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
