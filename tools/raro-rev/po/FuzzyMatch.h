// Finding, for a new key, the old key it was most probably made from: "Say \"hello\"" from
// "Say \"hi\"", "Load the saved game" from "Load saved game".
//
// Two keys are as similar as the bytes they share in order: 2 * LCS / (|a| + |b|), where LCS is
// the length of their longest common subsequence (1 for equal keys, 0 for keys with no byte in
// common). This is the ratio of a character diff (the share of bytes neither inserted nor
// deleted), the measure gettext's msgmerge uses, with the same threshold by default.
//
// An index of byte trigrams over the old keys picks the candidates of a search, so that a
// search compares a key with a bounded number of old keys, never with all of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The similarity at or above which a key counts as close.
constexpr double kFuzzyThreshold = 0.6;

// How many candidates, the ones sharing the most trigrams with the key, a search measures.
constexpr size_t kFuzzyCandidates = 160;

// A trigram held by more keys than this (and than a twentieth of them) is too common to rank
// candidates by.
constexpr size_t kCommonTrigramKeys = 64;

// The length of the longest common subsequence of the bytes of `a` and of `b`.
size_t CommonSubsequenceLength(const std::string& a, const std::string& b);

// 2 * CommonSubsequenceLength(a, b) / (|a| + |b|); 1 when both are empty.
double KeySimilarity(const std::string& a, const std::string& b);

// The old keys a search looks among. Owns copies of them.
struct FuzzyIndex {
  std::vector<std::string> keys;
  // Each trigram of a key (ASCII letters folded to lower case, the key framed by markers so that
  // a key of one or two bytes has one too) to the keys that hold it, in ascending order, once.
  std::unordered_map<uint32_t, std::vector<uint32_t>> postings;
  // A search's count of shared trigrams for each key, all 0 between searches: one search at a
  // time uses an index.
  mutable std::vector<uint32_t> shared;
};

// The index of `keys` (their order is the order ties are broken in).
FuzzyIndex BuildFuzzyIndex(std::vector<std::string> keys);

constexpr size_t kNoCloseKey = static_cast<size_t>(-1);

// The position in index.keys of the key most similar to `key` among the kFuzzyCandidates that
// share the most trigrams with it, if its similarity is at least `threshold`; of several as
// similar, the first. kNoCloseKey when none is close enough. *similarity, when given, receives
// the winner's similarity.
size_t FindClosestKey(const FuzzyIndex& index, const std::string& key,
                      double threshold = kFuzzyThreshold, double* similarity = nullptr);
