// The fuzzy matcher of update-po: its bit-parallel common-subsequence count against the plain
// dynamic program, its similarity, and what a search over an index finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <unordered_set>
#include <vector>

#include "raro-rev/po/FuzzyMatch.h"
#include "tests/TestSupport.h"
#include "tests/tool/ToolRunner.h"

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
  const FuzzyIndex index =
      BuildFuzzyIndex({"Exit Game", "Say \"hi\"", "Load Game", "Save Game", "Sound Volume", "OK",
                       "Load Game", "Close", "Pe fen"});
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
           {"OK!", 5},
           {"Zyx", kNoCloseKey},
           {"C l o s e", kNoCloseKey},  // close by letters, but no four in a row alike
           {"Pe ,fen", 8},              // no four in a row alike, but one character added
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

// Whether two keys of ASCII letters are related as the search asks: four bytes in a row alike,
// or one of them shorter than four, or the new key one byte longer than the old key.
bool Related(const std::string& key, const std::string& old) {
  if (key.size() < 4 || old.size() < 4) return true;
  for (size_t at = 0; at <= key.size(); ++at) {
    if (key.size() == old.size() + 1 && key.substr(0, at) + key.substr(std::min(at + 1, key.size())) == old) {
      return true;
    }
  }
  for (size_t at = 0; at + 4 <= key.size(); ++at) {
    if (old.find(key.substr(at, 4)) != std::string::npos) return true;
  }
  return false;
}

// The similarity of the closest related key of `keys` to `key`, found by measuring every one;
// 0 when none is close enough.
double BruteForceClosest(const std::vector<std::string>& keys, const std::string& key) {
  double best = 0;
  for (const std::string& old : keys) {
    const double s = KeySimilarity(key, old);
    if (s >= kFuzzyThreshold && s > best && Related(key, old)) best = s;
  }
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
    const double best = BruteForceClosest(keys, c.key);
    EXPECT_NEAR(similarity, best, 1e-9);  // none closer anywhere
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

// Against a search of every old key: as close every time, for keys edited from old ones and
// for new ones, among keys of a small vocabulary (where every short gram is common and a new
// key's closest is a chance match) and among long keys (past one 64-bit word of the count, and
// past the 255 bytes a key's counts by class hold).
TEST(FuzzyMatch, SearchFindsWhatASearchOfEveryKeyFinds) {
  struct Corpus {
    size_t count, rounds, words;  // keys, searches, times the words of a key are repeated
  };
  for (const Corpus& corpus :
       std::vector<Corpus>{{200, 600, 1}, {20000, 400, 1}, {3000, 200, 12}, {300, 60, 80}}) {
    SCOPED_TRACE(std::to_string(corpus.count) + " keys, words x" + std::to_string(corpus.words));
    auto lengthened = [&](std::vector<std::string> keys) {
      for (std::string& key : keys) {
        const std::string once = key;
        for (size_t i = 1; i < corpus.words; ++i) key += " " + once;
      }
      return keys;
    };
    const std::vector<std::string> keys = lengthened(SmallVocabularyKeys(corpus.count, 21));
    const std::vector<std::string> fresh = lengthened(SmallVocabularyKeys(corpus.rounds, 23));
    const FuzzyIndex index = BuildFuzzyIndex(keys);
    std::mt19937 random(22);
    size_t searches[2] = {0, 0};  // [edited, new] that have a close key
    for (size_t round = 0; round < corpus.rounds; ++round) {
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
        key = fresh[round];
      }
      double similarity = 0;
      const size_t found = FindClosestKey(index, key, kFuzzyThreshold, &similarity);
      const double best = BruteForceClosest(keys, key);
      if (best == 0) {
        EXPECT_EQ(found, kNoCloseKey) << key << " got " << index.keys[found];
      } else {
        ++searches[round % 2];
        ASSERT_NE(found, kNoCloseKey) << key;
        EXPECT_NEAR(similarity, best, 1e-9) << key << " got " << index.keys[found];
      }
    }
    EXPECT_GE(searches[0], corpus.rounds / 4);  // the cases did come up
    EXPECT_GE(searches[1], corpus.rounds / 20);
  }
}

// update-po, whose searches run side by side on the machine's cores, offers each new key what
// a search of every old key finds.
TEST(FuzzyMatch, UpdatePoOffersEachNewKeyWhatASearchOfEveryKeyFinds) {
  const std::vector<std::string> keys = SmallVocabularyKeys(2000, 31);
  const std::vector<std::string> fresh = SmallVocabularyKeys(600, 32);
  TempDir dir;
  std::string old_po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  for (const std::string& key : keys) old_po += "\nmsgid \"" + key + "\"\nmsgstr \"x\"\n";
  std::string new_keys;
  std::vector<std::string> wanted;
  for (const std::string& key : fresh) {
    if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
    new_keys += key + "\n";
    wanted.push_back(key);
  }
  WriteBytes(dir.Path("old.po"), old_po);
  WriteBytes(dir.Path("keys.txt"), new_keys);
  const ToolRun run = RunTool({"dict", "update-po", dir.Path("old.po"), dir.Path("keys.txt"),
                               "--out", dir.Path("new.po")});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::pair<std::string, std::string>> offered;  // (new key, old key)
  for (const std::string& line : SplitLines(run.out)) {
    const std::string head = "fuzzy:    '", middle = "' (from '";
    if (line.compare(0, head.size(), head) != 0) continue;
    const size_t at = line.find(middle);
    ASSERT_NE(at, std::string::npos) << line;
    offered.emplace_back(line.substr(head.size(), at - head.size()),
                         line.substr(at + middle.size(), line.size() - at - middle.size() - 2));
  }
  size_t with_a_close_key = 0;
  for (const std::string& key : wanted) {
    const double best = BruteForceClosest(keys, key);
    if (best == 0) continue;
    ++with_a_close_key;
    auto it = std::find_if(offered.begin(), offered.end(),
                           [&](const auto& o) { return o.first == key; });
    ASSERT_NE(it, offered.end()) << key;
    EXPECT_NEAR(KeySimilarity(key, it->second), best, 1e-9) << key << " got " << it->second;
  }
  EXPECT_EQ(offered.size(), with_a_close_key);
  EXPECT_GE(with_a_close_key, 100u);  // enough searches for several cores to share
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
