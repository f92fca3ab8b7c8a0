#include "raro-rev/dict/DictKeywords.h"

#include <algorithm>

const char kDictTrailerName[] = "durmo_res_All_End";

std::string KeywordName(DictKeyword keyword) {
  std::string name = TextKeywordBytes(keyword);
  name.erase(
      std::remove_if(name.begin(), name.end(), [](char c) { return c == '\r' || c == '\n'; }),
      name.end());
  return name;
}

bool FindKeywordInText(const std::string& text, DictKeyword* keyword, size_t* offset) {
  // Every keyword holds "durmo_res_", and the line ends a save writes around the text hold none
  // of it: a text without it holds no keyword, found without a copy or a search per keyword.
  if (text.find("durmo_res_") == std::string::npos) return false;
  const std::string written = "\r\n" + text + "\r\n";
  size_t first = std::string::npos;
  for (int k = 0; k < kTextKeywordCount; ++k) {
    size_t at = written.find(TextKeywordBytes(static_cast<TextKeyword>(k)));
    if (at < first) {
      first = at;
      *keyword = static_cast<DictKeyword>(k);
    }
  }
  if (first == std::string::npos) return false;
  *offset = first < 2 ? 0 : first - 2;
  return true;
}
