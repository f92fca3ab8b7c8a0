// Finding, for a new key, the old key it was most probably made from: "Say \"hello\"" from
// "Say \"hi\"", "Load the saved game" from "Load saved game".
//
// Two keys are as similar as the bytes they share in order: 2 * LCS / (|a| + |b|), where LCS is
// the length of their longest common subsequence (1 for equal keys, 0 for keys with no byte in
// common). This is the ratio of a character diff (the share of bytes neither inserted nor
// deleted), the measure gettext's msgmerge uses (its fstrcmp: an exact diff for keys of UI
// size), with the same threshold (0.6) by default.
//
// The search finds the closest old key there is: every old key that could be as close as the
// best found so far is measured. Each measure is exact and cheap: bit-parallel LCS
// (Allison-Dix, in Hyyro's form, ceil(|key| / 64) word operations a byte of the candidate, four
// candidates side by side), tried only on a candidate that passes two exact bounds first: the
// length bound (a key of length m reaches ratio r only with keys of length in
// [m*r/(2-r), m*(2-r)/r]) and the byte-count bound (no common subsequence is longer than the
// bytes both hold, counted with repeats; counted here by class, kByteClasses classes of bytes,
// one for each of the commonest, which a 16-byte vector compares at once). In order:
//   1. the key itself and every old key that is the key less one byte or one UTF-8 character,
//      looked up exactly: the closest a shorter key can be, found at once, which leaves few
//      lengths to look at for a key edited by a character;
//   2. every other key of the lengths left, whose count bound leaves it room, measured from the
//      highest bound down, until no bound is left as high as the best similarity found.
// Keys offered must be related as msgmerge's are: share four characters in a row with the key,
// unless one of the two is shorter than four characters or the old key is the key less one
// character. A chance match of scattered letters ("C l o s e" for "Close") is no suggestion.
// The cost: a search measures the bounds of every key of a close enough length and the common
// subsequence of the keys whose bound is above the best; for a new key with no close old key
// (every bound checked against 0.6), that is about a quarter of the old keys of UI strings. A
// merge's searches therefore grow with the new keys times the old ones, at a few nanoseconds a
// bound and some tens a measure, spread over the machine's cores (FindClosestKeys).
//
// Ties (equal similarity) go as in msgmerge: to the key that shares more character 4-grams
// with the key (each of the key's 4-grams, repeats counted, that the old key holds), then to
// the first in the index's order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The similarity at or above which a key counts as close.
constexpr double kFuzzyThreshold = 0.6;

// How many classes the bytes of the keys fall in for the bound on their common subsequence.
constexpr size_t kByteClasses = 32;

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
  std::vector<uint32_t> lengths;  // the length of each key by rank (ascending)
  // Each key's bytes counted by class, kByteClasses counts a key, by rank: the commonest bytes
  // of the keys have a class each, the others share the last. A count stops at 255.
  std::array<uint8_t, 256> byte_class{};
  std::vector<uint8_t> class_counts;
};

// What a search keeps while it runs, for the next search on the same thread to reuse: the keys
// it measures, each as (step of its bound << 32 | rank), as found and in the order measured.
struct FuzzyScratch {
  std::vector<uint64_t> passing;
  std::vector<uint64_t> ordered;
};

// The index of copies of `keys` (their order is the order ties are broken in).
FuzzyIndex BuildFuzzyIndex(std::vector<std::string> keys);

// The index of `keys` themselves: the strings they view must outlive the index.
FuzzyIndex BuildFuzzyIndexOver(std::vector<std::string_view> keys);

constexpr size_t kNoCloseKey = static_cast<size_t>(-1);

// The position in index.keys of the related key most similar to `key`, if its similarity is at
// least `threshold`; of several as similar, the one msgmerge takes.
// kNoCloseKey when none is close enough. *similarity, when given, receives the winner's
// similarity.
size_t FindClosestKey(const FuzzyIndex& index, std::string_view key,
                      double threshold = kFuzzyThreshold, double* similarity = nullptr);
// The same with the room of the searches before it on this thread: of a size that grows with
// the index, which a search of many keys makes once.
size_t FindClosestKey(const FuzzyIndex& index, std::string_view key, double threshold,
                      double* similarity, FuzzyScratch* scratch);

// FindClosestKey for each of `keys`, spread over the machine's cores.
std::vector<size_t> FindClosestKeys(const FuzzyIndex& index,
                                    const std::vector<std::string_view>& keys,
                                    double threshold = kFuzzyThreshold);
