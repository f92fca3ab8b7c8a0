// The fuzzy matcher of update-po: its bit-parallel common-subsequence count against the plain
// dynamic program, its similarity, and what a search over an index finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "raro-rev/po/FuzzyMatch.h"

namespace raro_test {
namespace {

size_t PlainCommonSubsequence(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1, 0), next(b.size() + 1, 0);
  for (size_t i = 0; i < a.size(); ++i) {
    for (size_t j = 0; j < b.size(); ++j) {
      next[j + 1] = a[i] == b[j] ? row[j] + 1 : std::max(row[j + 1], next[j]);
    }
    std::swap(row, next);
  }
  return row[b.size()];
}

TEST(FuzzyMatch, CommonSubsequenceAgreesWithThePlainDynamicProgram) {
  struct Case {
    std::string a, b;
    size_t expected;
  };
  for (const Case& c : std::vector<Case>{{"", "", 0},
                                         {"abc", "", 0},
                                         {"Say \"hi\"", "Say \"hello\"", 7},
                                         {"Load Game", "Save Game", 6},
                                         {"abc", "xyz", 0},
                                         {"\xE5\x8F\x96\xE6\xB6\x88", "\xE5\x8F\x96", 3}}) {
    EXPECT_EQ(CommonSubsequenceLength(c.a, c.b), c.expected) << c.a << " / " << c.b;
    EXPECT_EQ(CommonSubsequenceLength(c.b, c.a), c.expected) << c.b << " / " << c.a;
  }
  // Lengths across the 64-bit words of the count, over a small alphabet (long subsequences)
  // and all byte values.
  std::mt19937 random(7);
  for (int round = 0; round < 300; ++round) {
    const int alphabet = round % 2 == 0 ? 4 : 256;
    auto make = [&](size_t length) {
      std::string s(length, '\0');
      for (char& c : s) c = static_cast<char>('a' + random() % alphabet);
      return s;
    };
    const std::string a = make(random() % 200), b = make(random() % 200);
    ASSERT_EQ(CommonSubsequenceLength(a, b), PlainCommonSubsequence(a, b)) << a << " / " << b;
  }
}

TEST(FuzzyMatch, SimilarityIsTheShareOfBytesKeptByADiff) {
  EXPECT_DOUBLE_EQ(KeySimilarity("", ""), 1.0);
  EXPECT_DOUBLE_EQ(KeySimilarity("Options", "Options"), 1.0);
  EXPECT_DOUBLE_EQ(KeySimilarity("abc", "xyz"), 0.0);
  EXPECT_DOUBLE_EQ(KeySimilarity("Load Game", "Save Game"), 12.0 / 18.0);
}

TEST(FuzzyMatch, SearchFindsTheClosestOldKeyFirstAmongEquals) {
  const FuzzyIndex index = BuildFuzzyIndex({"Exit Game", "Say \"hi\"", "Load Game",
                                            "Save Game", "Sound Volume", "OK", "Load Game"});
  struct Case {
    std::string key;
    size_t expected;
  };
  for (const Case& c : std::vector<Case>{
           {"Say \"hello\"", 1},
           {"Quit Game", 0},
           {"Load the Game", 2},        // the first of the two equal keys
           {"Load game", 2},            // case is a difference, though a small one
           {"Sound volume:", 4},
           {"OK!", 5},                  // short keys have trigrams too
           {"Zyx", kNoCloseKey},
           {"The door is locked.", kNoCloseKey},
       }) {
    SCOPED_TRACE(c.key);
    double similarity = 0;
    const size_t found = FindClosestKey(index, c.key, kFuzzyThreshold, &similarity);
    EXPECT_EQ(found, c.expected);
    if (found != kNoCloseKey) {
      EXPECT_DOUBLE_EQ(similarity, KeySimilarity(c.key, index.keys[found]));
      EXPECT_GE(similarity, kFuzzyThreshold);
    }
  }
  // The threshold decides.
  EXPECT_EQ(FindClosestKey(index, "Save the Game", 0.9), kNoCloseKey);
  EXPECT_EQ(FindClosestKey(BuildFuzzyIndex({}), "Options"), kNoCloseKey);
}

// a >= b for two similarities computed apart: two ratios of keys of UI size differ by far more
// than 1e-9, while a 32-bit x87 build may keep one of two equal ones in a wider register.
bool AtLeastAsClose(double a, double b) { return a >= b - 1e-9; }

// Keys of a small vocabulary of made-up words, where every trigram is held by many keys: the
// keys the search is hardest on.
std::vector<std::string> SmallVocabularyKeys(size_t count, uint32_t seed) {
  const std::vector<std::string> words = {
      "ri",    "pedra", "fipe",  "sinkin", "ter",   "mi",    "lo",    "kasa",  "duna",  "vem",
      "tora",  "nu",    "sela",  "pon",    "gari",  "muto",  "ke",    "lira",  "bosa",  "tu",
      "reno",  "pika",  "sol",   "dami",   "fen",   "kuro",  "ala",   "meso",  "vin",   "zora",
      "tapi",  "ne",    "luko",  "saro",   "bei",   "omi",   "rasta", "pe",    "dilo",  "kan"};
  std::mt19937 random(seed);
  std::vector<std::string> keys;
  std::vector<char> seen_marks;
  std::unordered_set<std::string> seen;
  while (keys.size() < count) {
    const size_t n = 2 + random() % 4;
    std::string key;
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) key += ' ';
      key += words[random() % words.size()];
    }
    key[0] = static_cast<char>(key[0] - 'a' + 'A');
    if (seen.insert(key).second) keys.push_back(key);
  }
  return keys;
}

// Whether two keys share a byte trigram, ASCII case folded, each framed by two start marks
// and an end mark.
bool ShareATrigram(const std::string& a, const std::string& b) {
  auto grams = [](const std::string& key) {
    std::string framed = "\1\1";
    for (char c : key) framed += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    framed += '\2';
    std::unordered_set<std::string> all;
    for (size_t i = 0; i + 2 < framed.size(); ++i) all.insert(framed.substr(i, 3));
    return all;
  };
  const std::unordered_set<std::string> of_a = grams(a);
  for (const std::string& g : grams(b)) {
    if (of_a.count(g) != 0) return true;
  }
  return false;
}

// The closest of `keys` to `key` by measuring every one (that shares a trigram with it, when
// `sharing`), the first of several as close.
size_t BruteForceClosest(const std::vector<std::string>& keys, const std::string& key,
                         double* similarity, bool sharing = false) {
  size_t best = kNoCloseKey;
  double best_similarity = 0;
  for (size_t i = 0; i < keys.size(); ++i) {
    const double shorter = static_cast<double>(std::min(key.size(), keys[i].size()));
    if (2 * shorter < kFuzzyThreshold * static_cast<double>(key.size() + keys[i].size())) {
      continue;  // too long or too short to be close
    }
    if (sharing && !ShareATrigram(key, keys[i])) continue;
    const double s = KeySimilarity(key, keys[i]);
    if (s >= kFuzzyThreshold && (best == kNoCloseKey || !AtLeastAsClose(best_similarity, s))) {
      best = i;
      best_similarity = s;
    }
  }
  *similarity = best_similarity;
  return best;
}

// What a key's edit made of: an added comma or exclamation mark, the case the search used to
// miss among keys of a small vocabulary; a word left out; a word changed.
TEST(FuzzyMatch, SearchAmongManyKeysOfASmallVocabularyFindsTheKeyAnEditWasMadeFrom) {
  std::vector<std::string> keys = SmallVocabularyKeys(100000, 11);
  const std::vector<std::string> sources = {"Ri pedra",           "Fipe pedra",
                                            "Sinkin ter mi",      "Dami kasa luko vin",
                                            "Pika fen sela reno", "Reno muto"};
  keys.insert(keys.end(), sources.begin(), sources.end());
  const FuzzyIndex index = BuildFuzzyIndex(keys);
  struct Case {
    std::string key, expected;
  };
  for (const Case& c : std::vector<Case>{
           {"Ri, pedra", "Ri pedra"},                  // not "Fipe pedra"
           {"Ri pedra!", "Ri pedra"},
           {"Sinkin ter mi,", "Sinkin ter mi"},
           {"Sinkin, ter mi!", "Sinkin ter mi"},     // two added
           {"Dami kasa vin", "Dami kasa luko vin"},  // a word left out
           {"Pika fen tora reno", "Pika fen sela reno"},
           {"Rhno mufo", "Reno muto"},  // every trigram it shares is common
       }) {
    SCOPED_TRACE(c.key);
    double similarity = 0;
    const size_t found = FindClosestKey(index, c.key, kFuzzyThreshold, &similarity);
    ASSERT_NE(found, kNoCloseKey);
    double best = 0;
    BruteForceClosest(keys, c.key, &best);
    EXPECT_DOUBLE_EQ(similarity, best);  // none closer anywhere
    if (AtLeastAsClose(KeySimilarity(c.key, c.expected), best)) {
      EXPECT_EQ(index.keys[found], c.expected);
    }
  }
}

// A key made by adding one character (ASCII or not, anywhere) to an old key is offered that
// key, or one as close, every time.
TEST(FuzzyMatch, AKeyOneCharacterLongerThanAnOldKeyIsAlwaysOfferedIt) {
  const std::vector<std::string> keys = SmallVocabularyKeys(20000, 12);
  const FuzzyIndex index = BuildFuzzyIndex(keys);
  const std::vector<std::string> added = {",", "!", ".", "a", " ", "\xEF\xBC\x8C" /* ， */};
  std::mt19937 random(13);
  size_t offered_it = 0;
  for (int round = 0; round < 2000; ++round) {
    const size_t from = random() % keys.size();
    std::string key = keys[from];
    key.insert(random() % (key.size() + 1), added[random() % added.size()]);
    double similarity = 0;
    const size_t found = FindClosestKey(index, key, kFuzzyThreshold, &similarity);
    ASSERT_NE(found, kNoCloseKey) << key;
    ASSERT_TRUE(AtLeastAsClose(similarity, KeySimilarity(key, keys[from])))
        << key << " got " << index.keys[found];
    offered_it += found == from ? 1 : 0;
  }
  EXPECT_GE(offered_it, 1900u);  // most have no other key as close
}

// Against a search of every old key: at least as close in 99% of the searches, for keys
// edited from old ones and for new ones (among 5,000 keys; 95% of new ones among 20,000); and on an index small enough to measure every key
// that shares a trigram, exactly as close.
TEST(FuzzyMatch, SearchIsAtLeastAsCloseAsABruteForceSearchAlmostAlways) {
  for (size_t count : {size_t{200}, size_t{5000}, size_t{20000}}) {
    SCOPED_TRACE(count);
    const std::vector<std::string> keys = SmallVocabularyKeys(count, 21);
    const FuzzyIndex index = BuildFuzzyIndex(keys);
    std::mt19937 random(22);
    const std::vector<std::string> fresh = SmallVocabularyKeys(400, 23);
    size_t searches[2] = {0, 0}, as_close[2] = {0, 0}, exact = 0;  // [edited, new]
    const int rounds = count > 5000 ? 400 : 800;
    for (int round = 0; round < rounds; ++round) {
      std::string key;
      if (round % 4 == 2) {  // an edit: a word left out or changed
        key = keys[random() % keys.size()];
        const size_t space = key.find(' ', random() % key.size());
        const size_t end = space == std::string::npos ? key.size() : space;
        const size_t start = key.rfind(' ', end == 0 ? 0 : end - 1);
        const size_t from = start == std::string::npos ? 0 : start;
        key.replace(from, end - from, random() % 2 == 0 ? std::string() : " bosa");
      } else if (round % 2 == 0) {  // an edit: bytes changed, added or left out
        key = keys[random() % keys.size()];
        for (int edits = 1 + random() % 3; edits > 0; --edits) {
          const size_t at = random() % key.size();
          switch (random() % 3) {
            case 0: key[at] = static_cast<char>('a' + random() % 26); break;
            case 1: key.insert(at, 1, ",!. x"[random() % 5]); break;
            default: if (key.size() > 1) key.erase(at, 1);
          }
        }
      } else {
        key = fresh[round / 2];
      }
      double best = 0;
      const size_t brute = BruteForceClosest(keys, key, &best);
      if (brute == kNoCloseKey) continue;
      const int kind = round % 2;
      ++searches[kind];
      double similarity = 0;
      const size_t found = FindClosestKey(index, key, kFuzzyThreshold, &similarity);
      if (found != kNoCloseKey && AtLeastAsClose(similarity, best)) ++as_close[kind];
      double best_sharing = 0;
      if (count <= kFuzzyCandidates &&
          BruteForceClosest(keys, key, &best_sharing, true) != kNoCloseKey) {
        ASSERT_NE(found, kNoCloseKey) << key << ", brute force: " << keys[brute];
        EXPECT_DOUBLE_EQ(similarity, best_sharing) << key << " got " << index.keys[found];
        ++exact;
      }
    }
    // A new key's closest old key is a chance match of common grams (similarity 0.6 to 0.7),
    // which the search finds less often as the old keys grow: 98% of them at 20,000 keys.
    for (int kind : {0, 1}) {
      const size_t percent = kind == 1 && count > 5000 ? 95 : 99;
      EXPECT_GE(as_close[kind] * 100, searches[kind] * percent)
          << (kind == 0 ? "edited: " : "new: ") << as_close[kind] << " of " << searches[kind];
    }
    if (count <= kFuzzyCandidates) {
      EXPECT_GE(exact, 300u);  // the exact check did run
    }
  }
}

// Of two old keys as close, the one sharing more 4-grams with the key, as msgmerge takes it,
// though it comes later.
TEST(FuzzyMatch, TiesGoToTheKeySharingMoreFourGramsThenToTheFirst) {
  const FuzzyIndex index =
      BuildFuzzyIndex({"Open thxe gate", "Open the gatex", "Open the gatey"});
  ASSERT_DOUBLE_EQ(KeySimilarity("Open the gate", "Open thxe gate"),
                   KeySimilarity("Open the gate", "Open the gatex"));
  EXPECT_EQ(FindClosestKey(index, "Open the gate"), 1u);
}

}  // namespace
}  // namespace raro_test
