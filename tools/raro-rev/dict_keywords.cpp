#include "tools/raro-rev/DictKeywords.h"

#include <algorithm>
#include <cstring>

namespace {

const std::string kKeywordBytes[kDictKeywordCount] = {
    "\r\ndurmo_res_No.",           "durmo_res_ENG_Start\r\n",      "durmo_res_ENG_End\r\n",
    "durmo_res_CHI_Start\r\n",     "durmo_res_CHI_End\r\n",        "durmo_res_Remark00_Start\r\n",
    "durmo_res_Remark00_End\r\n"};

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
  name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n'; }),
             name.end());
  return name;
}

std::vector<KeywordAt> FindKeywords(const std::string& text) {
  std::string seen(text.c_str(), strlen(text.c_str()));
  seen += "\r\n";
  std::vector<KeywordAt> found;
  for (int k = 0; k < kDictKeywordCount; ++k) {
    const std::string& bytes = kKeywordBytes[k];
    for (size_t at = seen.find(bytes); at != std::string::npos;
         at = seen.find(bytes, at + bytes.size())) {
      found.push_back({static_cast<DictKeyword>(k), at});
    }
  }
  std::sort(found.begin(), found.end(),
            [](const KeywordAt& a, const KeywordAt& b) { return a.offset < b.offset; });
  return found;
}

std::vector<BlockDeviation> CheckBlockOrder(const std::vector<KeywordAt>& keywords) {
  std::vector<BlockDeviation> deviations;
  if (keywords.empty()) return deviations;
  DictKeyword expected = DictKeyword::kMarker;
  size_t markers = 0;
  for (const KeywordAt& k : keywords) {
    size_t block = markers == 0 ? 0 : markers - 1;
    if (k.keyword != expected) {
      BlockDeviation d;
      d.block = expected == DictKeyword::kMarker ? markers : block;
      d.expected = expected;
      d.at_end = false;
      d.found = k;
      deviations.push_back(d);
    }
    if (k.keyword == DictKeyword::kMarker) ++markers;
    expected = Next(k.keyword);
  }
  if (expected != DictKeyword::kMarker) {
    BlockDeviation d;
    d.block = markers == 0 ? 0 : markers - 1;
    d.expected = expected;
    d.at_end = true;
    d.found = keywords.back();
    deviations.push_back(d);
  }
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
