// Finding, for a new key, the old key it was most probably made from: "Say \"hello\"" from
// "Say \"hi\"", "Load the saved game" from "Load saved game".
//
// Two keys are as similar as the bytes they share in order: 2 * LCS / (|a| + |b|), where LCS is
// the length of their longest common subsequence (1 for equal keys, 0 for keys with no byte in
// common). This is the ratio of a character diff (the share of bytes neither inserted nor
// deleted), the measure gettext's msgmerge uses (its fstrcmp: an exact diff for keys of UI
// size), with the same threshold (0.6) by default.
//
// The search. Each measure is exact and cheap: bit-parallel LCS (Allison-Dix, in Hyyro's
// form, ceil(|key| / 64) word operations a byte of the candidate), tried only on a candidate
// that passes two exact bounds first: the length bound (a key of length m reaches ratio r only
// with keys of length in [m*r/(2-r), m*(2-r)/r]) and the byte-count bound (no common
// subsequence is longer than the bytes both hold, counted with repeats). The candidates:
//   1. every old key that is the key less one byte or less one UTF-8 character, looked up
//      exactly; so a key made from an old key by adding one character is always offered that
//      key, or one at least as close;
//   2. the kFuzzyCandidates old keys that share the most grams with the key: byte trigrams and
//      hashed byte 6-grams (ASCII case folded), counted over the lists of the grams that at
//      most kCommonTrigramKeys keys of a possible length hold, and then over longer lists,
//      shortest first, while the walk stays within kGramWalkBudget keys. The 6-grams (a word's end, a
//      space, the next word's start) are rare even where keys are made of a small vocabulary
//      and every trigram is common, so that a key edited in a word or two shares several rare
//      grams with the key it was made from.
//   An index of at most kFuzzyCandidates keys, whose lists are all short, so measures every
//   old key that shares a trigram with the key.
// A search's cost is bounded by a constant times the key's length, not by the number of old
// keys, so a merge grows with the keys' count. The price: an old key is measured only if it
// is one character away or shares enough rare grams, so a close key made of common grams only
// can be missed. Where the best similarity is high (an edited key) that is rare; where it is
// low (0.6 to 0.7, a new key that happens to share common words with old ones) the best is
// usually missed: finding it would need a measure against every old key (as msgmerge does,
// at a cost that grows with the square of the keys). scripts/bench-update measures both.
//
// Ties (equal similarity) go as in msgmerge: to the key that shares more character 4-grams
// with the key (each of the key's 4-grams, repeats counted, that the old key holds), then to
// the first in the index's order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The similarity at or above which a key counts as close.
constexpr double kFuzzyThreshold = 0.6;

// How many candidates, the ones sharing the most trigrams with the key, a search measures.
constexpr size_t kFuzzyCandidates = 256;

// A gram held by at most this many keys (of a length close enough) always ranks candidates;
// one held by more, only while a search has walked fewer than kGramWalkBudget keys.
constexpr size_t kCommonTrigramKeys = 1024;
constexpr size_t kGramWalkBudget = 48 * kCommonTrigramKeys;

// A gram held by more keys than this has no list in an index (its list, within any lengths,
// would be too long to rank anything).
constexpr size_t kIndexedGramKeys = 16 * kCommonTrigramKeys;

// The length of the longest common subsequence of the bytes of `a` and of `b`.
size_t CommonSubsequenceLength(std::string_view a, std::string_view b);

// 2 * CommonSubsequenceLength(a, b) / (|a| + |b|); 1 when both are empty.
double KeySimilarity(std::string_view a, std::string_view b);

// The old keys a search looks among.
struct FuzzyIndex {
  FuzzyIndex() = default;
  FuzzyIndex(FuzzyIndex&&) = default;
  FuzzyIndex& operator=(FuzzyIndex&&) = default;
  FuzzyIndex(const FuzzyIndex&) = delete;  // `keys` may view `owned`
  FuzzyIndex& operator=(const FuzzyIndex&) = delete;

  std::vector<std::string> owned;      // the keys, when the index holds copies of them
  std::vector<std::string_view> keys;  // the keys, in the order ties are broken in
  // Every position in `keys`, ordered by (length, bytes, position): a key's place there is its
  // rank.
  std::vector<uint32_t> ordered;
  // The distinct trigrams of the keys (ASCII letters folded to lower case, each key framed by
  // markers so that a key of one or two bytes has one too) that at most kIndexedGramKeys keys
  // hold, ascending; the ranks of the keys that hold grams[g] are postings[starts[g] ..
  // starts[g + 1]), ascending, each as its low 16 bits: those of high part h (rank >> 16) are
  // from highs[g * high_parts + h] to highs[g * high_parts + h + 1].
  std::vector<uint32_t> grams;
  std::vector<uint32_t> starts;
  std::vector<uint16_t> postings;
  size_t high_parts = 0;
  std::vector<uint32_t> highs;
  // The same for hashed 6-grams, whose lists are short: each rank whole.
  std::vector<uint32_t> long_grams;
  std::vector<uint32_t> long_starts;
  std::vector<uint32_t> long_postings;
  // A search's count of shared trigrams for each key by rank, all 0 between searches: one
  // search at a time uses an index.
  mutable std::vector<uint32_t> shared;
};

// The index of copies of `keys` (their order is the order ties are broken in).
FuzzyIndex BuildFuzzyIndex(std::vector<std::string> keys);

// The index of `keys` themselves: the strings they view must outlive the index.
FuzzyIndex BuildFuzzyIndexOver(std::vector<std::string_view> keys);

constexpr size_t kNoCloseKey = static_cast<size_t>(-1);

// The position in index.keys of the key most similar to `key` among the candidates above, if
// its similarity is at least `threshold`; of several as similar, the one msgmerge takes.
// kNoCloseKey when none is close enough. *similarity, when given, receives the winner's
// similarity.
size_t FindClosestKey(const FuzzyIndex& index, std::string_view key,
                      double threshold = kFuzzyThreshold, double* similarity = nullptr);
