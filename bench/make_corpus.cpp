// Writes a reproducible rebuild corpus: a pack index, an empty base-data file and one replacement
// file for every entry, of mixed content (text-like, structured binary, already-compressed bytes).
//
//   raro_bench_corpus DIR PREFIX COUNT MIN_SIZE MAX_SIZE [TOTAL_BYTES] [SEED]
//
// Sizes are drawn uniformly from [MIN_SIZE, MAX_SIZE]; with TOTAL_BYTES (not 0) they are then
// scaled so that the files add up to exactly that many bytes. Every entry is a compressed
// resource. Also writes DIR/files.txt, the replacement-file names relative to DIR/CHS, one a line,
// for the programs that take a list of files. Prints one line on success; exit 1 and one line on
// standard error on failure.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

// splitmix64: small, fast, and the same stream on every machine for one seed.
struct Random {
  uint64_t state;
  uint64_t Next() {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
};

void Put32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
}

// English-like lines of words from a skewed vocabulary, with some GBK phrases, CR LF line ends.
void TextLike(Random& rng, size_t size, std::string& out) {
  static const char* const kWords[] = {
      "the",    "of",     "and",     "to",      "a",        "in",     "is",     "you",
      "that",   "it",     "he",      "was",     "for",      "on",     "are",    "as",
      "with",   "his",    "they",    "at",      "be",       "this",   "have",   "from",
      "sword",  "shield", "potion",  "quest",   "village",  "dragon", "ancient", "gold",
      "attack", "defend", "level",   "health",  "mana",     "skill",  "return",  "speak",
      "castle", "forest", "merchant", "warrior", "treasure", "magic",  "journey", "stone"};
  // 你好 世界 任务 完成 (GBK)
  static const char* const kGbk[] = {"\xC4\xE3\xBA\xC3", "\xCA\xC0\xBD\xE7", "\xC8\xCE\xCE\xF1",
                                     "\xCD\xEA\xB3\xC9"};
  constexpr uint32_t kWordCount = sizeof(kWords) / sizeof(kWords[0]);
  uint32_t line = 0;
  while (out.size() < size) {
    uint32_t pick = rng.Below(kWordCount);
    pick = pick * rng.Below(kWordCount) / kWordCount;  // frequent words are frequent
    if (rng.Below(16) == 0) {
      out += kGbk[rng.Below(4)];
    } else {
      out += kWords[pick];
    }
    if (rng.Below(9) == 0) out += rng.Below(3) == 0 ? "." : ",";
    if (++line > 8 + rng.Below(8)) {
      out += "\r\n";
      line = 0;
    } else {
      out += ' ';
    }
  }
  out.resize(size);
}

// Fixed 24-byte records with counters, small enums and slowly drifting coordinates.
void StructuredBinary(Random& rng, size_t size, std::string& out) {
  uint32_t id = rng.Below(100000);
  int32_t x = static_cast<int32_t>(rng.Below(4096)), y = static_cast<int32_t>(rng.Below(4096));
  while (out.size() < size) {
    id += 1 + rng.Below(3);
    x += static_cast<int32_t>(rng.Below(17)) - 8;
    y += static_cast<int32_t>(rng.Below(17)) - 8;
    Put32(out, id);
    Put32(out, rng.Below(12) | (rng.Below(4) << 16));
    Put32(out, static_cast<uint32_t>(x));
    Put32(out, static_cast<uint32_t>(y));
    Put32(out, rng.Below(8) == 0 ? rng.Below(1000) : 0);
    Put32(out, 0xFFFFFFFFu);
  }
  out.resize(size);
}

// Bytes with no redundancy, as an already-compressed resource (an image, a sound) has.
void AlreadyCompressed(Random& rng, size_t size, std::string& out) {
  while (out.size() < size) Put32(out, static_cast<uint32_t>(rng.Next() >> 16));
  out.resize(size);
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

bool ParseNumber(const char* text, uint64_t* value) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0') return false;
  *value = v;
  return true;
}

int Fail(const std::string& what) {
  fprintf(stderr, "raro_bench_corpus: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6 || argc > 8) {
    return Fail("usage: raro_bench_corpus DIR PREFIX COUNT MIN_SIZE MAX_SIZE [TOTAL_BYTES] [SEED]");
  }
  const std::string dir = argv[1];
  const std::string prefix = argv[2];
  uint64_t count = 0, min_size = 0, max_size = 0, total = 0, seed = 20240601;
  if (!ParseNumber(argv[3], &count) || !ParseNumber(argv[4], &min_size) ||
      !ParseNumber(argv[5], &max_size) || (argc > 6 && !ParseNumber(argv[6], &total)) ||
      (argc > 7 && !ParseNumber(argv[7], &seed))) {
    return Fail("COUNT, MIN_SIZE, MAX_SIZE, TOTAL_BYTES and SEED are decimal numbers");
  }
  // An empty file would be a raw resource (unpacked size 0), which the programs compared here
  // do not tell apart; every size is at least 1.
  if (count == 0 || count > 0xFFFFFFFu || min_size == 0 || min_size > max_size ||
      max_size >= (1u << 30) || (total != 0 && total < count * max_size / min_size)) {
    return Fail("need 1 <= COUNT <= 268435455, 1 <= MIN_SIZE <= MAX_SIZE < 1 GiB, and TOTAL_BYTES "
                "0 or at least COUNT * MAX_SIZE / MIN_SIZE");
  }
  const std::string chs = dir + "/CHS";
  mkdir(dir.c_str(), 0777);
  if (mkdir(chs.c_str(), 0777) != 0 && errno != EEXIST) return Fail("cannot create " + chs);

  Random sizes{seed};
  std::vector<uint64_t> size(count);
  uint64_t sum = 0;
  for (uint64_t& s : size) {
    s = min_size + sizes.Below(static_cast<uint32_t>(max_size - min_size + 1));
    sum += s;
  }
  if (total != 0) {
    uint64_t scaled = 0;
    for (uint64_t& s : size) {
      s = s * total / sum;
      scaled += s;
    }
    size[0] += total - scaled;  // the rounding remainder
    sum = total;
  }
  for (uint64_t s : size) {
    if (s >= (1u << 30)) return Fail("a file would reach 1 GiB; ask for a smaller TOTAL_BYTES");
  }

  std::string index(20, '\0');
  memcpy(&index[0], "RARO-BENCH-INDEX", 16);
  Put32(index, static_cast<uint32_t>(count));
  std::string list;
  std::string bytes;
  for (uint64_t i = 0; i < count; ++i) {
    Random rng{seed ^ (0xA5A5A5A5ull * (i + 1))};
    bytes.clear();
    bytes.reserve(size[i] + 32);
    // Four in ten text-like, four in ten structured binary, two in ten already compressed.
    uint32_t kind = rng.Below(10);
    if (kind < 4) {
      TextLike(rng, size[i], bytes);
    } else if (kind < 8) {
      StructuredBinary(rng, size[i], bytes);
    } else {
      AlreadyCompressed(rng, size[i], bytes);
    }
    char name[64];
    snprintf(name, sizeof(name), "%s-%08" PRIX64 "h", prefix.c_str(), i);
    if (!WriteFile(chs + "/" + name, bytes)) return Fail(std::string("cannot write ") + name);
    list += name;
    list += '\n';
    // An old record: compressed (unpacked size not 0), two flag bits, some old place.
    Put32(index, static_cast<uint32_t>(rng.Next()));
    Put32(index, static_cast<uint32_t>(i));
    Put32(index, static_cast<uint32_t>(size[i] << 2 | (i & 3)));
    Put32(index, 0);
    Put32(index, static_cast<uint32_t>(size[i]));
  }
  if (!WriteFile(dir + "/index.idx", index) || !WriteFile(dir + "/base.dat", "") ||
      !WriteFile(dir + "/files.txt", list)) {
    return Fail("cannot write the index, the base data or the list in " + dir);
  }
  printf("corpus %s: %" PRIu64 " files, %" PRIu64 " bytes\n", dir.c_str(), count, sum);
  return 0;
}
