// The generated benchmark dictionary (BenchDictionary.h).
#include "bench/BenchDictionary.h"

#include <cstdio>
#include <random>
#include <set>

namespace {

// English-like words from syllables: a vocabulary with common and rare words.
std::vector<std::string> MakeVocabulary(std::mt19937_64& rng, size_t n) {
  static const char* const kOnsets[] = {"b", "c", "d", "f", "g", "h", "k", "l", "m", "n", "p",
                                        "r", "s", "t", "v", "w", "st", "tr", "ch", "sh", "th", "gr"};
  static const char* const kVowels[] = {"a", "e", "i", "o", "u", "ea", "ou", "ai"};
  static const char* const kCodas[] = {"", "", "n", "r", "s", "t", "ng", "ck", "ll", "d"};
  std::set<std::string> seen;
  std::vector<std::string> words;
  while (words.size() < n) {
    std::string w;
    int syllables = 1 + static_cast<int>(rng() % 3);
    for (int s = 0; s < syllables; ++s) {
      w += kOnsets[rng() % (sizeof(kOnsets) / sizeof(kOnsets[0]))];
      w += kVowels[rng() % (sizeof(kVowels) / sizeof(kVowels[0]))];
      w += kCodas[rng() % (sizeof(kCodas) / sizeof(kCodas[0]))];
    }
    if (seen.insert(w).second) words.push_back(w);
  }
  return words;
}

// GB2312 double-byte characters (lead 0xB0-0xF7, trail 0xA1-0xFE), now and then an ASCII digit.
std::string MakeGbk(std::mt19937_64& rng, size_t chars) {
  std::string s;
  for (size_t i = 0; i < chars; ++i) {
    if (rng() % 12 == 0) {
      s += static_cast<char>('0' + rng() % 10);
    } else {
      s += static_cast<char>(0xB0 + rng() % 0x48);
      s += static_cast<char>(0xA1 + rng() % 0x5E);
    }
  }
  return s;
}

}  // namespace

std::vector<Entry> MakeEntries(uint32_t n) {
  std::mt19937_64 rng(20240601);
  std::vector<std::string> words = MakeVocabulary(rng, 6000);
  static const char* const kRemarks[] = {"", "", "", "ui", "npc", "quest", "item name",
                                         "menu", "tip", "dialog 2"};
  std::set<std::string> keys;
  while (keys.size() < n) {
    std::string key;
    int count = 1 + static_cast<int>(rng() % 4);
    for (int w = 0; w < count; ++w) {
      // Squaring skews the choice towards the front of the vocabulary, as real text does.
      uint64_t r = rng() % words.size();
      if (w > 0) key += ' ';
      key += words[r * (rng() % words.size()) / words.size()];
    }
    if (rng() % 5 == 0) key[0] = static_cast<char>(key[0] - 'a' + 'A');
    keys.insert(key);
  }
  std::vector<Entry> entries;
  entries.reserve(n);
  // std::string orders char as unsigned bytes, as the dictionary does.
  for (const std::string& key : keys) {
    entries.push_back({key, MakeGbk(rng, 2 + key.size() / 3),
                       kRemarks[rng() % (sizeof(kRemarks) / sizeof(kRemarks[0]))]});
  }
  return entries;
}

// The text format as the dictionary writes it.
std::string MakeText(const std::vector<Entry>& entries) {
  std::string text = "Vorpenhale VPHStringDict::SaveToTXTFileA Ver.0.19 2024-06-01 20:00:00\r\n\r\n\r\n";
  char number[32];
  for (size_t i = 0; i < entries.size(); ++i) {
    snprintf(number, sizeof(number), "%08u", static_cast<unsigned>(i));
    text += "\r\ndurmo_res_No.";
    text += number;
    text += "\r\ndurmo_res_ENG_Start\r\n" + entries[i].eng;
    text += "\r\ndurmo_res_ENG_End\r\ndurmo_res_CHI_Start\r\n" + entries[i].chi;
    text += "\r\ndurmo_res_CHI_End\r\ndurmo_res_Remark00_Start\r\n" + entries[i].remark;
    text += "\r\ndurmo_res_Remark00_End\r\n";
  }
  text += "\r\n\r\n\r\ndurmo_res_All_End\r\n";
  return text;
}

bool WriteBenchFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}
