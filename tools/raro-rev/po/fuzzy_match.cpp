#include "raro-rev/po/FuzzyMatch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace {

constexpr unsigned char kStartMark = 0x01, kEndMark = 0x02;

unsigned char Folded(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

// The distinct trigrams of `key`, framed by two start marks and one end mark, sorted.
std::vector<uint32_t> Trigrams(std::string_view key) {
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

// The distinct hashed 6-grams of `key`, framed as its trigrams are, sorted: grams long enough
// to be rare among keys made of a small vocabulary (a word's end, a space, the next word's
// start), which rank candidates where every trigram is common.
std::vector<uint32_t> LongGrams(std::string_view key) {
  std::vector<unsigned char> framed;
  framed.reserve(key.size() + 6);
  framed.insert(framed.end(), 5, kStartMark);
  for (char c : key) framed.push_back(Folded(static_cast<unsigned char>(c)));
  framed.push_back(kEndMark);
  std::vector<uint32_t> grams;
  for (size_t i = 0; i + 5 < framed.size(); ++i) {
    uint64_t h = 0;
    for (size_t j = 0; j < 6; ++j) h = h << 8 | framed[i + j];
    grams.push_back(static_cast<uint32_t>((h * 0x9E3779B97F4A7C15ull) >> 32));
  }
  std::sort(grams.begin(), grams.end());
  grams.erase(std::unique(grams.begin(), grams.end()), grams.end());
  return grams;
}

// The bytes of the UTF-8 character that starts at `at` (1 for a byte that starts none).
size_t CharacterLength(std::string_view s, size_t at) {
  const unsigned char c = static_cast<unsigned char>(s[at]);
  size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
  if (at + n > s.size()) return 1;
  for (size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(s[at + i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

// The character 4-grams of `key`, one for each position, as views into it (none for a key of
// fewer than four characters).
std::vector<std::string_view> FourGrams(std::string_view key) {
  std::vector<size_t> starts;
  for (size_t at = 0; at < key.size(); at += CharacterLength(key, at)) starts.push_back(at);
  starts.push_back(key.size());
  std::vector<std::string_view> grams;
  for (size_t i = 0; i + 4 < starts.size(); ++i) {
    grams.push_back(key.substr(starts[i], starts[i + 4] - starts[i]));
  }
  return grams;
}

size_t SharedFourGrams(const std::vector<std::string_view>& grams, std::string_view old) {
  size_t n = 0;
  for (std::string_view g : grams) n += old.find(g) != std::string_view::npos ? 1 : 0;
  return n;
}

// One key prepared for the bit-parallel longest-common-subsequence count: for each byte value,
// the positions where the key holds it, as a bit set of `words` 64-bit words.
struct Pattern {
  size_t length = 0;
  size_t words = 0;
  std::vector<uint64_t> positions;  // 256 * words
  std::array<uint32_t, 256> counts{};
};

Pattern MakePattern(std::string_view key) {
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

// The row-wise bit-vector count of Allison and Dix (as Hyyro writes it): a zero bit in `row`
// marks a position of the pattern where the common subsequence grows. One pass over `text`,
// `words` additions a byte.
size_t CommonLength(const Pattern& p, std::string_view text) {
  if (p.length == 0 || text.empty()) return 0;
  if (p.words == 1) {
    uint64_t row = ~uint64_t{0};
    for (char ch : text) {
      const uint64_t match = p.positions[static_cast<unsigned char>(ch)];
      const uint64_t u = row & match;
      row = (row + u) | (row & ~match);
    }
    const uint64_t mask = p.length == 64 ? ~uint64_t{0} : (uint64_t{1} << p.length) - 1;
    uint64_t z = ~row & mask;
    size_t zeros = 0;
    for (; z != 0; z &= z - 1) ++zeros;
    return zeros;
  }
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
    for (uint64_t z = ~row[w] & mask; z != 0; z &= z - 1) ++zeros;
  }
  return zeros;
}

// What no common subsequence can exceed: the bytes both hold, counted with their repeats.
size_t SharedBytes(const Pattern& p, std::string_view text) {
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

bool ByLengthThenBytes(std::string_view a, std::string_view b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// The best candidate of one search so far, compared as exact fractions: in floating point a
// 32-bit x87 build may round one side and not the other, and two equal ratios would then break
// a tie differently.
struct Search {
  const FuzzyIndex& index;
  std::string_view key;
  double threshold;
  Pattern pattern;
  std::vector<std::string_view> four_grams;
  size_t best = kNoCloseKey;
  uint64_t best_common = 0, best_total = 1;
  size_t best_four = 0;  // the 4-grams the best shares with the key, once known
  bool best_four_known = false;

  Search(const FuzzyIndex& i, std::string_view k, double t)
      : index(i), key(k), threshold(t), pattern(MakePattern(k)), four_grams(FourGrams(k)) {}

  // Whether `common` shared bytes with `candidate` (of `total` bytes with the key) could beat
  // the best, a tie decided as msgmerge decides it.
  bool Beats(size_t candidate, uint64_t common, uint64_t total, bool exact) {
    if (2.0 * static_cast<double>(common) < threshold * static_cast<double>(total)) return false;
    if (best == kNoCloseKey || candidate == best) return best == kNoCloseKey;
    const uint64_t mine = common * best_total, theirs = best_common * total;
    if (mine != theirs) return mine > theirs;
    if (!exact) return true;  // a bound that ties may still tie: measure it
    if (!best_four_known) {
      best_four = SharedFourGrams(four_grams, index.keys[best]);
      best_four_known = true;
    }
    const size_t four = SharedFourGrams(four_grams, index.keys[candidate]);
    if (four != best_four) return four > best_four;
    return candidate < best;
  }

  void Consider(size_t candidate) {
    const std::string_view old = index.keys[candidate];
    const uint64_t total = key.size() + old.size();
    if (!Beats(candidate, std::min(key.size(), old.size()), total, false)) return;
    if (!Beats(candidate, SharedBytes(pattern, old), total, false)) return;
    const size_t common = CommonLength(pattern, old);
    if (!Beats(candidate, common, total, true)) return;
    best = candidate;
    best_common = common;
    best_total = total;
    best_four_known = false;
  }
};

// The position in index.postings of the first rank at least `rank` in trigram list `g`.
uint32_t FirstAtRank(const FuzzyIndex& index, size_t g, uint32_t rank) {
  const size_t high = rank >> 16;
  const uint32_t* highs = index.highs.data() + g * index.high_parts;
  if (high + 1 >= index.high_parts) return highs[index.high_parts - 1];
  const uint16_t* base = index.postings.data();
  return static_cast<uint32_t>(std::lower_bound(base + highs[high], base + highs[high + 1],
                                                static_cast<uint16_t>(rank & 0xFFFF)) -
                               base);
}

// For each gram `of` the keys yields that at most kIndexedGramKeys keys hold, the ranks of the
// keys that hold it, ascending. (A gram more keys hold would rank nothing: a search never walks
// its list, so it is not kept.) The memory stays near the postings' own: every key's grams go into
// one array sized by a bound known beforehand (a key of n bytes has at most n + 1 distinct
// grams of either kind), sorted to count each gram's keys; that same array then takes the
// postings, which are no more than its grams, and each list's start is moved along as its keys
// are written and moved back after.
template <typename Grams>
void BuildGramLists(const FuzzyIndex& index, Grams of, std::vector<uint32_t>* grams,
                    std::vector<uint32_t>* starts, std::vector<uint32_t>* postings) {
  std::vector<uint32_t> all;
  size_t most = 0;
  for (std::string_view k : index.keys) most += k.size() + 1;
  all.reserve(most);
  for (std::string_view k : index.keys) {
    for (uint32_t gram : of(k)) all.push_back(gram);
  }
  std::sort(all.begin(), all.end());
  // The kept grams counted first, then stored with their counts.
  std::vector<uint32_t> kept_grams, counts;
  size_t kept = 0;
  for (size_t pass = 0; pass < 2; ++pass) {
    for (size_t i = 0; i < all.size();) {
      size_t j = i;
      while (j < all.size() && all[j] == all[i]) ++j;
      if (j - i <= kIndexedGramKeys) {
        if (pass == 0) {
          ++kept;
        } else {
          kept_grams.push_back(all[i]);
          counts.push_back(static_cast<uint32_t>(j - i));
        }
      }
      i = j;
    }
    if (pass == 0) {
      kept_grams.reserve(kept);
      counts.reserve(kept + 1);
    }
  }
  *grams = std::move(kept_grams);
  // counts becomes the starts: starts[g] is where list g begins, starts[size] the end.
  uint32_t total = 0;
  for (uint32_t& c : counts) {
    const uint32_t n = c;
    c = total;
    total += n;
  }
  counts.push_back(total);
  *starts = std::move(counts);
  postings->swap(all);
  postings->resize(total);
  if (total < postings->capacity() / 4 * 3) postings->shrink_to_fit();  // much of it dropped
  // Each list's start walks along as its keys are written, then each start is put back.
  for (uint32_t r = 0; r < index.ordered.size(); ++r) {
    for (uint32_t gram : of(index.keys[index.ordered[r]])) {
      auto g = std::lower_bound(grams->begin(), grams->end(), gram);
      if (g != grams->end() && *g == gram) (*postings)[(*starts)[g - grams->begin()]++] = r;
    }
  }
  for (size_t g = grams->size(); g > 0; --g) (*starts)[g] = (*starts)[g - 1];
  (*starts)[0] = 0;
}

FuzzyIndex Indexed(FuzzyIndex index) {
  const size_t n = index.keys.size();
  index.ordered.resize(n);
  for (uint32_t i = 0; i < n; ++i) index.ordered[i] = i;
  std::stable_sort(index.ordered.begin(), index.ordered.end(), [&](uint32_t a, uint32_t b) {
    return ByLengthThenBytes(index.keys[a], index.keys[b]);
  });

  {
    // The trigrams' lists are long: their ranks are kept as 16-bit low parts, the places where
    // each high part begins beside them.
    std::vector<uint32_t> ranks;
    BuildGramLists(index, Trigrams, &index.grams, &index.starts, &ranks);
    index.high_parts = (n >> 16) + 2;
    index.highs.assign(index.grams.size() * index.high_parts, 0);
    for (size_t g = 0; g < index.grams.size(); ++g) {
      uint32_t at = index.starts[g];
      for (size_t h = 0; h < index.high_parts; ++h) {
        while (at < index.starts[g + 1] && (ranks[at] >> 16) < h) ++at;
        index.highs[g * index.high_parts + h] = at;
      }
      index.highs[g * index.high_parts + index.high_parts - 1] = index.starts[g + 1];
    }
    index.postings.resize(ranks.size());
    for (size_t i = 0; i < ranks.size(); ++i) {
      index.postings[i] = static_cast<uint16_t>(ranks[i] & 0xFFFF);
    }
  }
  BuildGramLists(index, LongGrams, &index.long_grams, &index.long_starts, &index.long_postings);
  return index;
}

}  // namespace

size_t CommonSubsequenceLength(std::string_view a, std::string_view b) {
  const bool a_shorter = a.size() <= b.size();
  return CommonLength(MakePattern(a_shorter ? a : b), a_shorter ? b : a);
}

double KeySimilarity(std::string_view a, std::string_view b) {
  return Ratio(CommonSubsequenceLength(a, b), a.size() + b.size());
}

FuzzyIndex BuildFuzzyIndex(std::vector<std::string> keys) {
  FuzzyIndex index;
  index.owned = std::move(keys);
  index.keys.assign(index.owned.begin(), index.owned.end());
  return Indexed(std::move(index));
}

FuzzyIndex BuildFuzzyIndexOver(std::vector<std::string_view> keys) {
  FuzzyIndex index;
  index.keys = std::move(keys);
  return Indexed(std::move(index));
}

size_t FindClosestKey(const FuzzyIndex& index, std::string_view key, double threshold,
                      double* similarity) {
  if (index.keys.empty()) return kNoCloseKey;
  Search search(index, key, threshold);
  const size_t m = key.size();
  // The lengths a close key can have: 2 * min(m, n) >= threshold * (m + n).
  size_t shortest = 0, longest = static_cast<size_t>(-1);
  if (threshold > 0 && threshold < 2) {
    shortest = static_cast<size_t>(std::floor(static_cast<double>(m) * threshold /
                                              (2 - threshold)));
    const double most = std::ceil(static_cast<double>(m) * (2 - threshold) / threshold);
    if (most < 1e15) longest = static_cast<size_t>(most);
  }

  // Where a key of `length` bytes equal to `text` would stand in the order of the keys.
  auto rank_of = [&](size_t length, std::string_view text) {
    auto it = std::lower_bound(index.ordered.begin(), index.ordered.end(), 0u,
                               [&](uint32_t k, uint32_t) {
                                 const std::string_view s = index.keys[k];
                                 if (s.size() != length) return s.size() < length;
                                 return s < text;
                               });
    return static_cast<uint32_t>(it - index.ordered.begin());
  };

  // 1. The key itself, and the key less one byte or one character.
  auto exactly = [&](std::string_view text) {
    const uint32_t r = rank_of(text.size(), text);
    if (r < index.ordered.size() && index.keys[index.ordered[r]] == text) {
      search.Consider(index.ordered[r]);  // the first of equal keys, the one ties keep
    }
  };
  exactly(key);
  std::string less;
  for (size_t at = 0, width = 0; at < m; at += width) {
    width = CharacterLength(key, at);
    if (at >= width && key.compare(at - width, width, key, at, width) == 0) continue;  // again
    less.assign(key.substr(0, at));
    less.append(key.substr(at + width));
    exactly(less);
  }

  // 2. The keys sharing the most trigrams.
  std::vector<uint32_t>& shared = index.shared;
  shared.resize(index.keys.size(), 0);
  std::vector<uint32_t> touched;  // ranks
  auto touch = [&](uint32_t r) {
    if (shared[r]++ == 0) touched.push_back(r);
  };
  // The ranks where the lengths a close key can have begin and end: each list is walked
  // between them only.
  const uint32_t band_begin = rank_of(shortest, std::string_view());
  const uint32_t band_end = longest >= (size_t{1} << 31)
                                ? static_cast<uint32_t>(index.ordered.size())
                                : rank_of(longest + 1, std::string_view());
  // Each gram's list within those lengths; the short ones walked whole, the longer ones
  // shortest first while the walk stays within kGramWalkBudget keys. A trigram's list is
  // (its gram, from, to) in index.postings; a 6-gram's, (none, from, to) in long_postings.
  struct List {
    size_t gram;
    uint32_t from, to;
  };
  constexpr size_t kLong = static_cast<size_t>(-1);
  std::vector<List> lists;
  for (uint32_t gram : Trigrams(key)) {
    auto g = std::lower_bound(index.grams.begin(), index.grams.end(), gram);
    if (g == index.grams.end() || *g != gram) continue;
    const size_t at = static_cast<size_t>(g - index.grams.begin());
    const uint32_t from = FirstAtRank(index, at, band_begin);
    const uint32_t to = std::max(from, FirstAtRank(index, at, band_end));
    if (from != to) lists.push_back({at, from, to});
  }
  for (uint32_t gram : LongGrams(key)) {
    auto g = std::lower_bound(index.long_grams.begin(), index.long_grams.end(), gram);
    if (g == index.long_grams.end() || *g != gram) continue;
    const size_t at = static_cast<size_t>(g - index.long_grams.begin());
    const uint32_t* base = index.long_postings.data();
    const uint32_t* begin = base + index.long_starts[at];
    const uint32_t* end = base + index.long_starts[at + 1];
    begin = std::lower_bound(begin, end, band_begin);
    end = std::lower_bound(begin, end, band_end);
    if (begin != end) {
      lists.push_back({kLong, static_cast<uint32_t>(begin - base),
                       static_cast<uint32_t>(end - base)});
    }
  }
  std::sort(lists.begin(), lists.end(),
            [](const List& a, const List& b) { return a.to - a.from < b.to - b.from; });
  size_t walked = 0;
  for (const List& list : lists) {
    const size_t length = list.to - list.from;
    if (length > kCommonTrigramKeys && walked + length > kGramWalkBudget) break;
    if (list.gram == kLong) {
      for (uint32_t p = list.from; p != list.to; ++p) touch(index.long_postings[p]);
    } else {
      const uint32_t* highs = index.highs.data() + list.gram * index.high_parts;
      for (size_t h = 0; h + 1 < index.high_parts; ++h) {
        const uint32_t from = std::max(list.from, highs[h]);
        const uint32_t to = std::min(list.to, highs[h + 1]);
        const uint32_t high = static_cast<uint32_t>(h << 16);
        for (uint32_t p = from; p < to; ++p) touch(high | index.postings[p]);
      }
    }
    walked += length;
  }
  std::vector<std::pair<uint32_t, uint32_t>> ranked;  // (shared grams, key)
  ranked.reserve(touched.size());
  for (uint32_t r : touched) {
    ranked.emplace_back(shared[r], index.ordered[r]);
    shared[r] = 0;
  }
  auto better = [](const std::pair<uint32_t, uint32_t>& a, const std::pair<uint32_t, uint32_t>& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  };
  const size_t measured = std::min(ranked.size(), kFuzzyCandidates);
  if (measured < ranked.size()) {
    std::nth_element(ranked.begin(), ranked.begin() + measured, ranked.end(), better);
  }
  for (size_t r = 0; r < measured; ++r) search.Consider(ranked[r].second);

  if (search.best != kNoCloseKey && similarity != nullptr) {
    *similarity = Ratio(search.best_common, search.best_total);
  }
  return search.best;
}
