#include "raro-rev/po/FuzzyMatch.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

constexpr unsigned char kStartMark = 0x01, kEndMark = 0x02;

unsigned char Folded(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The distinct trigrams of `key`, framed by two start marks and one end mark, sorted.
std::vector<uint32_t> Trigrams(const std::string& key) {
  std::vector<unsigned char> framed;
  framed.reserve(key.size() + 3);
  framed.push_back(kStartMark);
  framed.push_back(kStartMark);
  for (char c : key) framed.push_back(Folded(static_cast<unsigned char>(c)));
  framed.push_back(kEndMark);
  std::vector<uint32_t> grams;
  grams.reserve(framed.size());
  for (size_t i = 0; i + 2 < framed.size(); ++i) {
    grams.push_back(uint32_t{framed[i]} << 16 | uint32_t{framed[i + 1]} << 8 | framed[i + 2]);
  }
  std::sort(grams.begin(), grams.end());
  grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
  return grams;
}

// One key prepared for the bit-parallel longest-common-subsequence count: for each byte value,
// the positions where the key holds it, as a bit set of `words` 64-bit words.
struct Pattern {
  size_t length = 0;
  size_t words = 0;
  std::vector<uint64_t> positions;  // 256 * words
  std::array<uint32_t, 256> counts{};
};

Pattern MakePattern(const std::string& key) {
  Pattern p;
  p.length = key.size();
  p.words = (key.size() + 63) / 64;
  p.positions.assign(256 * p.words, 0);
  for (size_t i = 0; i < key.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    p.positions[c * p.words + i / 64] |= uint64_t{1} << (i % 64);
    ++p.counts[c];
  }
  return p;
}

// The row-wise bit-vector count of Allison and Dix (as Hyyrö writes it): a zero bit in `row`
// marks a position of the pattern where the common subsequence grows. One pass over `text`,
// `words` additions a byte.
size_t CommonLength(const Pattern& p, const std::string& text) {
  if (p.length == 0 || text.empty()) return 0;
  std::vector<uint64_t> row(p.words, ~uint64_t{0});
  for (char ch : text) {
    const uint64_t* match = &p.positions[static_cast<unsigned char>(ch) * p.words];
    uint64_t carry = 0;
    for (size_t w = 0; w < p.words; ++w) {
      const uint64_t v = row[w];
      const uint64_t u = v & match[w];
      const uint64_t sum = v + u;
      const uint64_t with_carry = sum + carry;
      carry = (sum < v || with_carry < sum) ? 1 : 0;
      row[w] = with_carry | (v & ~match[w]);
    }
  }
  size_t zeros = 0;
  for (size_t w = 0; w < p.words; ++w) {
    const size_t bits = std::min<size_t>(64, p.length - w * 64);
    const uint64_t mask = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    uint64_t z = ~row[w] & mask;
    while (z != 0) {
      z &= z - 1;
      ++zeros;
    }
  }
  return zeros;
}

// What no common subsequence can exceed: the bytes both hold, counted with their repeats.
size_t SharedBytes(const Pattern& p, const std::string& text) {
  std::array<uint32_t, 256> left = p.counts;
  size_t shared = 0;
  for (char ch : text) {
    uint32_t& n = left[static_cast<unsigned char>(ch)];
    if (n > 0) {
      --n;
      ++shared;
    }
  }
  return shared;
}

double Ratio(size_t common, size_t total) {
  return total == 0 ? 1.0 : 2.0 * static_cast<double>(common) / static_cast<double>(total);
}

}  // namespace

size_t CommonSubsequenceLength(const std::string& a, const std::string& b) {
  const bool a_shorter = a.size() <= b.size();
  return CommonLength(MakePattern(a_shorter ? a : b), a_shorter ? b : a);
}

double KeySimilarity(const std::string& a, const std::string& b) {
  return Ratio(CommonSubsequenceLength(a, b), a.size() + b.size());
}

FuzzyIndex BuildFuzzyIndex(std::vector<std::string> keys) {
  FuzzyIndex index;
  index.keys = std::move(keys);
  for (uint32_t i = 0; i < index.keys.size(); ++i) {
    for (uint32_t gram : Trigrams(index.keys[i])) index.postings[gram].push_back(i);
  }
  return index;
}

size_t FindClosestKey(const FuzzyIndex& index, const std::string& key, double threshold,
                      double* similarity) {
  // Every old key that shares a trigram, with how many it shares.
  std::vector<uint32_t>& shared = index.shared;
  shared.resize(index.keys.size(), 0);
  std::vector<uint32_t> touched;
  // A trigram that many keys hold ("the", " of") ranks nothing: it is left out, unless the key
  // has no other.
  const size_t common = std::max<size_t>(kCommonTrigramKeys, index.keys.size() / 20);
  std::vector<const std::vector<uint32_t>*> lists, common_lists;
  for (uint32_t gram : Trigrams(key)) {
    auto it = index.postings.find(gram);
    if (it == index.postings.end()) continue;
    (it->second.size() > common ? common_lists : lists).push_back(&it->second);
  }
  if (lists.empty()) lists = common_lists;
  for (const std::vector<uint32_t>* list : lists) {
    for (uint32_t k : *list) {
      if (shared[k]++ == 0) touched.push_back(k);
    }
  }
  std::vector<std::pair<uint32_t, uint32_t>> ranked;  // (shared trigrams, key)
  ranked.reserve(touched.size());
  for (uint32_t k : touched) {
    ranked.emplace_back(shared[k], k);
    shared[k] = 0;
  }
  auto better = [](const std::pair<uint32_t, uint32_t>& a, const std::pair<uint32_t, uint32_t>& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  const size_t measured = std::min(ranked.size(), kFuzzyCandidates);
  if (measured < ranked.size()) {
    std::nth_element(ranked.begin(), ranked.begin() + measured, ranked.end(), better);
  }
  std::sort(ranked.begin(), ranked.begin() + measured, better);

  const Pattern pattern = MakePattern(key);
  // Ratios are compared as exact fractions: in floating point a 32-bit x87 build may round one
  // side and not the other, and two equal ratios would then break a tie differently.
  size_t best = kNoCloseKey;
  uint64_t best_common = 0, best_total = 1;
  for (size_t r = 0; r < measured; ++r) {
    const uint32_t candidate = ranked[r].second;
    const std::string& old = index.keys[candidate];
    const uint64_t total = key.size() + old.size();
    // Bounds first, the exact count only for a candidate that could still win.
    auto could_win = [&](uint64_t common) {
      if (2.0 * static_cast<double>(common) < threshold * static_cast<double>(total)) return false;
      if (best == kNoCloseKey) return true;
      const uint64_t mine = common * best_total, theirs = best_common * total;
      return mine > theirs || (mine == theirs && candidate < best);
    };
    if (!could_win(std::min(key.size(), old.size())) || !could_win(SharedBytes(pattern, old))) {
      continue;
    }
    const size_t common = CommonLength(pattern, old);
    if (could_win(common)) {
      best = candidate;
      best_common = common;
      best_total = total;
    }
  }
  const double best_ratio = Ratio(best_common, best_total);
  if (best != kNoCloseKey && similarity != nullptr) *similarity = best_ratio;
  return best;
}
