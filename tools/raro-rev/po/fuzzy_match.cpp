#include "raro-rev/po/FuzzyMatch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

// The characters of `s`, counted up to `most`.
size_t CharacterCount(std::string_view s, size_t most) {
  size_t count = 0;
  for (size_t at = 0; at < s.size() && count < most; at += CharacterLength(s, at)) ++count;
  return count;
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
// marks a position of the pattern where the common subsequence grows. One step a byte of the
// text, whose positions in the pattern are `match`.
uint64_t Step(uint64_t row, uint64_t match) { return (row + (row & match)) | (row & ~match); }

// The zero bits of a row among its low `bits`: the common subsequence it counts.
size_t Zeros(uint64_t row, size_t bits) {
  const uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  size_t zeros = 0;
  for (uint64_t z = ~row & mask; z != 0; z &= z - 1) ++zeros;
  return zeros;
}

// One pass over `text`, `words` additions a byte.
size_t CommonLength(const Pattern& p, std::string_view text) {
  if (p.length == 0 || text.empty()) return 0;
  if (p.words == 1) {
    uint64_t row = ~uint64_t{0};
    for (char ch : text) row = Step(row, p.positions[static_cast<unsigned char>(ch)]);
    return Zeros(row, p.length);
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
  for (size_t w = 0; w < p.words; ++w) zeros += Zeros(row[w], p.length - w * 64);
  return zeros;
}

// What no common subsequence can exceed: the bytes both hold, counted with their repeats.
// `used` is all 0, and is again on return.
size_t SharedBytes(const Pattern& p, std::string_view text, std::array<uint32_t, 256>* used) {
  size_t shared = 0;
  for (char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if ((*used)[c] < p.counts[c]) {
      ++(*used)[c];
      ++shared;
    }
  }
  for (char ch : text) (*used)[static_cast<unsigned char>(ch)] = 0;
  return shared;
}

// The bytes two keys hold alike, counted by class (kByteClasses counts each): what neither their
// bytes held alike nor so their common subsequence can exceed.
uint32_t SharedByClass(const uint8_t* a, const uint8_t* b) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  for (size_t at = 0; at < kByteClasses; at += 16) {
    const __m128i fewer = _mm_min_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + at)),
                                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + at)));
    sum = _mm_add_epi64(sum, _mm_sad_epu8(fewer, zero));
  }
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sum) + _mm_cvtsi128_si32(_mm_srli_si128(sum, 8)));
#else
  uint32_t common = 0;
  for (size_t c = 0; c < kByteClasses; ++c) common += std::min(a[c], b[c]);
  return common;
#endif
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
  std::array<uint32_t, 256> used{};  // SharedBytes' counts

  Search(const FuzzyIndex& i, std::string_view k, double t)
      : index(i), key(k), threshold(t), pattern(MakePattern(k)), four_grams(FourGrams(k)) {}

  // Whether a candidate with `common` bytes in common with the key (of `total` bytes with it)
  // is close enough and no less close than the best.
  bool MayBeat(uint64_t common, uint64_t total) const {
    if (2.0 * static_cast<double>(common) < threshold * static_cast<double>(total)) return false;
    return best == kNoCloseKey || common * best_total >= best_common * total;
  }

  // Whether `common` shared bytes with `candidate` (of `total` bytes with the key) could beat
  // the best, a tie decided as msgmerge decides it.
  bool Beats(size_t candidate, uint64_t common, uint64_t total, bool exact) {
    if (!MayBeat(common, total)) return false;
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

  // Whether the candidate shares four characters in a row with the key, as every key msgmerge
  // offers does, or one of the two has fewer: a key that shares less is a chance match of
  // scattered letters.
  bool Related(size_t candidate) {
    const std::string_view old = index.keys[candidate];
    if (four_grams.empty() || CharacterCount(old, 4) < 4) return true;
    return SharedFourGrams(four_grams, old) > 0;
  }

  // A candidate measured if its bounds leave it room; `near` when it is the key less one
  // character, or the key itself, which counts as related however short.
  void Consider(size_t candidate, bool near = false) {
    const std::string_view old = index.keys[candidate];
    const uint64_t total = key.size() + old.size();
    if (!Beats(candidate, std::min(key.size(), old.size()), total, false)) return;
    // For a key of one word the count costs about what the measure does.
    if (pattern.words > 1 && !Beats(candidate, SharedBytes(pattern, old, &used), total, false)) {
      return;
    }
    Take(candidate, CommonLength(pattern, old), near);
  }

  // A candidate measured: `common` bytes in common with the key.
  void Take(size_t candidate, size_t common, bool near = false) {
    const uint64_t total = key.size() + index.keys[candidate].size();
    if (!Beats(candidate, common, total, true) || !(near || Related(candidate))) return;
    best = candidate;
    best_common = common;
    best_total = total;
    best_four_known = false;
  }
};

// CommonLength of a pattern of one word with four texts at once: four chains of the count's
// steps, which a processor runs side by side, as far as the shortest text goes.
void CommonLengths4(const Pattern& p, const std::string_view* texts, size_t* common) {
  const uint64_t* positions = p.positions.data();
  auto match = [&](size_t t, size_t j) {
    return positions[static_cast<unsigned char>(texts[t][j])];
  };
  size_t together = texts[0].size();
  for (size_t t = 1; t < 4; ++t) together = std::min(together, texts[t].size());
  uint64_t row_a = ~uint64_t{0}, row_b = row_a, row_c = row_a, row_d = row_a;
  for (size_t j = 0; j < together; ++j) {
    row_a = Step(row_a, match(0, j));
    row_b = Step(row_b, match(1, j));
    row_c = Step(row_c, match(2, j));
    row_d = Step(row_d, match(3, j));
  }
  uint64_t rows[4] = {row_a, row_b, row_c, row_d};
  for (size_t t = 0; t < 4; ++t) {
    for (size_t j = together; j < texts[t].size(); ++j) rows[t] = Step(rows[t], match(t, j));
    common[t] = Zeros(rows[t], p.length);
  }
}

// The bytes of `key` counted by class into counts[0 .. kByteClasses), each count stopping at 255.
void CountByClass(const FuzzyIndex& index, std::string_view key, uint8_t* counts) {
  for (char c : key) {
    uint8_t& count = counts[index.byte_class[static_cast<unsigned char>(c)]];
    if (count < 255) ++count;
  }
}

FuzzyIndex Indexed(FuzzyIndex index) {
  const size_t n = index.keys.size();
  index.ordered.resize(n);
  for (uint32_t i = 0; i < n; ++i) index.ordered[i] = i;
  std::stable_sort(index.ordered.begin(), index.ordered.end(), [&](uint32_t a, uint32_t b) {
    return ByLengthThenBytes(index.keys[a], index.keys[b]);
  });
  index.lengths.resize(n);
  for (uint32_t r = 0; r < n; ++r) {
    index.lengths[r] =
        static_cast<uint32_t>(std::min<size_t>(index.keys[index.ordered[r]].size(), UINT32_MAX));
  }

  // The byte classes: the commonest bytes one each, by how often the keys hold them.
  std::array<uint64_t, 256> seen{};
  for (std::string_view k : index.keys) {
    for (char c : k) ++seen[static_cast<unsigned char>(c)];
  }
  std::array<uint16_t, 256> bytes;
  for (size_t c = 0; c < 256; ++c) bytes[c] = static_cast<uint16_t>(c);
  std::stable_sort(bytes.begin(), bytes.end(),
                   [&](uint16_t a, uint16_t b) { return seen[a] > seen[b]; });
  for (size_t i = 0; i < 256; ++i) {
    index.byte_class[bytes[i]] = static_cast<uint8_t>(std::min(i, kByteClasses - 1));
  }
  index.class_counts.assign(n * kByteClasses, 0);
  for (uint32_t r = 0; r < n; ++r) {
    CountByClass(index, index.keys[index.ordered[r]], &index.class_counts[r * kByteClasses]);
  }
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
  FuzzyScratch scratch;
  return FindClosestKey(index, key, threshold, similarity, &scratch);
}

size_t FindClosestKey(const FuzzyIndex& index, std::string_view key, double threshold,
                      double* similarity, FuzzyScratch* scratch) {
  if (index.keys.empty()) return kNoCloseKey;
  Search search(index, key, threshold);
  const size_t m = key.size();

  // Where a key of `length` bytes equal to `text` would stand in the order of the keys.
  auto rank_of = [&](size_t length, std::string_view text) {
    const size_t wanted = std::min<size_t>(length, UINT32_MAX);
    const auto lengths = index.lengths.begin();
    const uint32_t from = static_cast<uint32_t>(
        std::lower_bound(lengths, index.lengths.end(), wanted) - lengths);
    if (text.empty()) return from;
    const uint32_t to = static_cast<uint32_t>(
        std::upper_bound(lengths + from, index.lengths.end(), wanted) - lengths);
    auto it = std::lower_bound(index.ordered.begin() + from, index.ordered.begin() + to, text,
                               [&](uint32_t k, std::string_view t) { return index.keys[k] < t; });
    return static_cast<uint32_t>(it - index.ordered.begin());
  };

  // 1. The key itself, and the key less one byte or one character.
  auto exactly = [&](std::string_view text) {
    const uint32_t r = rank_of(text.size(), text);
    if (r < index.ordered.size() && index.keys[index.ordered[r]] == text) {
      search.Consider(index.ordered[r], true);  // the first of equal keys, the one ties keep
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

  // 2. Every key of a length that can still be close enough and as close as the best, whose
  // bytes counted by class could make a common subsequence that long, measured from the one
  // whose count leaves the most room down: once a count leaves no more room than the best has,
  // no key after it can beat or tie the best. The counts' room (2 * count / (m + n)) in
  // kRoomSteps steps: a key of step k has a room in [k / kRoomSteps, (k + 1) / kRoomSteps).
  constexpr uint64_t kRoomSteps = 256;
  std::array<uint8_t, kByteClasses> mine{};
  CountByClass(index, key, mine.data());
  // What no common subsequence of the key and the key of `rank` can exceed: their bytes held
  // alike by class, or for a key too long for its counts, the shorter length.
  auto bound = [&](uint32_t rank) -> uint64_t {
    const uint64_t length = index.lengths[rank];
    if (length > 255) return std::min<uint64_t>(m, length);
    return SharedByClass(mine.data(), &index.class_counts[size_t{rank} * kByteClasses]);
  };
  // Measured four at a time where the key is one word long.
  const bool by_four = search.pattern.words == 1;
  size_t waiting[4];
  size_t waiting_count = 0;
  auto measure_waiting = [&] {
    if (waiting_count == 4) {
      std::string_view texts[4];
      size_t common[4];
      for (size_t t = 0; t < 4; ++t) texts[t] = index.keys[waiting[t]];
      CommonLengths4(search.pattern, texts, common);
      for (size_t t = 0; t < 4; ++t) search.Take(waiting[t], common[t]);
    } else {
      for (size_t t = 0; t < waiting_count; ++t) search.Consider(waiting[t]);
    }
    waiting_count = 0;
  };
  // The keys that pass, kKeysAtOnce at a time (the room a search takes stays small): ordered
  // by step, the highest first, and measured.
  constexpr size_t kKeysAtOnce = 4096;
  std::array<uint32_t, kRoomSteps + 2> step_starts{};
  std::vector<uint64_t>& passing = scratch->passing;  // (step << 32 | rank)
  std::vector<uint64_t>& ordered = scratch->ordered;
  passing.clear();
  auto measure_passing = [&] {
    ordered.resize(passing.size());
    for (size_t k = 1; k < step_starts.size(); ++k) step_starts[k] += step_starts[k - 1];
    for (uint64_t p : passing) ordered[ordered.size() - 1 - step_starts[p >> 32]++] = p;
    for (uint64_t p : ordered) {
      const uint32_t rank = static_cast<uint32_t>(p);
      if (search.best != kNoCloseKey) {
        // The room of every key from here on is below the top of this one's step.
        if (((p >> 32) + 1) * search.best_total <= kRoomSteps * 2 * search.best_common) break;
        if (!search.MayBeat(bound(rank), m + index.lengths[rank])) continue;
      }
      waiting[waiting_count++] = index.ordered[rank];
      if (!by_four || waiting_count == 4) measure_waiting();
    }
    measure_waiting();
    passing.clear();
    step_starts.fill(0);
  };
  {
    // The lengths that can be close enough and as close as the best: 2 * min(m, n) >= r * (m + n).
    double r = threshold;
    if (search.best != kNoCloseKey) r = std::max(r, Ratio(search.best_common, search.best_total));
    size_t shortest = 0, longest = static_cast<size_t>(-1);
    if (r > 0 && r < 2) {
      shortest = static_cast<size_t>(std::floor(static_cast<double>(m) * r / (2 - r)));
      const double most = std::ceil(static_cast<double>(m) * (2 - r) / r);
      if (most < 1e15) longest = static_cast<size_t>(most);
    }
    const uint32_t end = longest >= UINT32_MAX ? static_cast<uint32_t>(index.ordered.size())
                                               : rank_of(longest + 1, std::string_view());
    size_t length = static_cast<size_t>(-1);
    uint64_t need = 0, most_common = 0;
    for (uint32_t rank = rank_of(shortest, std::string_view()); rank < end; ++rank) {
      if (index.lengths[rank] != length) {
        // The fewest bytes in common that can do for keys of this length, if any can.
        length = index.lengths[rank];
        most_common = std::min<uint64_t>(m, length);
        need = most_common + 1;
        for (uint64_t low = 0, high = most_common + 1; low < high;) {
          const uint64_t mid = (low + high) / 2;
          if (search.MayBeat(mid, m + length)) {
            need = high = mid;
          } else {
            low = mid + 1;
          }
        }
      }
      if (need > most_common) continue;
      const uint64_t common = bound(rank);
      if (common < need) continue;
      const uint64_t step = kRoomSteps * 2 * common / (m + length);
      passing.push_back(step << 32 | rank);
      ++step_starts[step + 1];
      if (passing.size() == kKeysAtOnce) {
        measure_passing();
        length = static_cast<size_t>(-1);  // the best may have moved: the need is asked again
      }
    }
    measure_passing();
  }

  if (search.best != kNoCloseKey && similarity != nullptr) {
    *similarity = Ratio(search.best_common, search.best_total);
  }
  return search.best;
}
