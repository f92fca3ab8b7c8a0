// The binary search of the entry table (KeySearch.h).
//
// A lookup over a large table is a chain of cache misses: the record at mid, then the key it
// points at, at every step. So each step compares the key eight bytes at a time (most probes
// differ in the first eight) and, while it compares, asks the memory for what the next steps can
// need: the keys of both records the next step may probe, and the records of the four the step
// after may probe. The probes stay those of the plain search; only their cost changes. An entry's
// text is read a word at a time only where its length (eng_len) says the bytes are its own or its
// NUL; the search key is read from a copy on the stack with zero bytes behind it (or four bytes
// at a time, where a key is too long for that copy).
#include "dict/KeySearch.h"

#include <cstring>

#include "dict/CompilerHints.h"

namespace {

// Four bytes, the first most significant: unsigned order of the words is byte order of the bytes.
inline uint32_t LoadBigEndian(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | static_cast<uint32_t>(p[3]);
}

// One four-byte step of the key from offset `at`: its bytes, with its end (a zero byte) and
// nothing behind it where it ends inside the step, and the mask of the bytes that count.
struct KeyWord {
  uint32_t word;
  uint32_t mask;
  bool last;  // the key ends inside this step
};

inline KeyWord KeyWordAt(const unsigned char* key, size_t length, size_t at) {
  if (at + 4 <= length) return {LoadBigEndian(key + at), ~0u, false};
  const size_t left = length - at;  // 0 to 3 bytes, then the end
  uint32_t word = 0;
  for (size_t k = 0; k < left; ++k) word |= static_cast<uint32_t>(key[at + k]) << (24 - 8 * k);
  return {word, ~0u << (8 * (3 - left)), true};
}

// CompareKeys(key, eng) from offset `at` on, the bytes before it equal and none of them NUL, one
// byte at a time: reads `eng` up to its NUL and no further.
int32_t CompareBytesFrom(const unsigned char* key, size_t length, const unsigned char* eng,
                         size_t at) {
  for (;; ++at) {
    const unsigned char x = at < length ? key[at] : 0;
    const unsigned char y = eng[at];
    if (x != y) return x < y ? kKeySortsBefore : kKeySortsAfter;
    if (x == 0) return kKeysEqual;
  }
}

// The same from offset 4, four bytes at a time while they lie within the entry's text and its
// NUL (eng_len), so that no read leaves the text, whatever block holds it.
int32_t CompareFrom4(const unsigned char* key, size_t length, const unsigned char* eng,
                     size_t eng_len) {
  for (size_t at = 4;; at += 4) {
    if (at + 3 > eng_len) return CompareBytesFrom(key, length, eng, at);
    const KeyWord k = KeyWordAt(key, length, at);
    const uint32_t e = LoadBigEndian(eng + at) & k.mask;
    if (k.word != e) return k.word < e ? kKeySortsBefore : kKeySortsAfter;
    if (k.last) return kKeysEqual;
  }
}

// Eight bytes, the first most significant.
inline uint64_t LoadBigEndian8(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof(v));
#if defined(__GNUC__) || defined(__clang__)
  return __builtin_bswap64(v);
#else
  return static_cast<uint64_t>(LoadBigEndian(p)) << 32 | LoadBigEndian(p + 4);
#endif
}

// Keys up to this many bytes are compared from a copy on the stack with eight zero bytes behind
// it, eight bytes at a time; longer ones by CompareFrom4.
constexpr size_t kPaddedKeyBytes = 248;

// CompareKeys(key, eng) on the padded copy of a key of `length` bytes, eight bytes at a time
// while the entry's text and its NUL (eng_len) hold eight more, then one word that ends at the
// NUL (its bytes before `at` are already equal, so it orders the rest). A word of the key that
// holds its end and equals the entry's holds the entry's NUL at the same place: the keys are
// equal. No read leaves the entry's text or the copy.
int32_t ComparePadded(const unsigned char* key, size_t length, const unsigned char* eng,
                      size_t eng_len) {
  size_t at = 0;
  for (; at + 8 <= eng_len + 1; at += 8) {
    const uint64_t k = LoadBigEndian8(key + at), e = LoadBigEndian8(eng + at);
    if (k != e) return k < e ? kKeySortsBefore : kKeySortsAfter;
    if (at + 8 > length) return kKeysEqual;
  }
  if (eng_len + 1 < 8) return CompareBytesFrom(key, length, eng, 0);
  const size_t tail = eng_len + 1 - 8;
  const uint64_t k = LoadBigEndian8(key + tail), e = LoadBigEndian8(eng + tail);
  return k == e ? kKeysEqual : k < e ? kKeySortsBefore : kKeySortsAfter;
}

// The middle of the range [lo, hi] as the search takes it, clamped into the table for an empty
// range at its start (hi = lo - 1 gives lo - 1): the index of a record worth fetching early.
inline int64_t MiddleOf(int64_t lo, int64_t hi) {
  const int64_t mid = (lo + hi) >> 1;
  return mid < 0 ? 0 : mid;
}

// The search itself, with `compare(entry)` giving CompareKeys(key, entry.eng): 1 equal, 2 the
// key sorts first, 3 after.
template <class Compare>
bool Search(const DictEntry* entries, uint32_t count, Compare compare, uint32_t* index) {
  uint32_t lo = 0;
  uint32_t hi = count - 1;  // wraps to all ones for an empty table
  while (lo <= hi) {
    const uint32_t mid = static_cast<uint32_t>((static_cast<uint64_t>(lo) + hi) / 2);
    if (mid >= count || hi == UINT32_MAX) break;
    // The keys of the next step's two candidates (their records were asked for a step ago),
    // and the records of the four candidates of the step after. Near the leaves some of
    // these lie outside the range left; they are still records of the table.
    const int64_t l = lo, m = mid, h = hi;
    const int64_t left = MiddleOf(l, m - 1), right = MiddleOf(m + 1, h);
    PrefetchForRead(entries[left].eng);
    PrefetchForRead(entries[right].eng);
    PrefetchForRead(&entries[MiddleOf(l, left - 1)]);
    PrefetchForRead(&entries[MiddleOf(left + 1, m - 1)]);
    PrefetchForRead(&entries[MiddleOf(m + 1, right - 1)]);
    PrefetchForRead(&entries[MiddleOf(right + 1, h)]);
    const int32_t r = compare(entries[mid]);
    if (r == kKeysEqual) {
      *index = mid;
      return true;
    }
    // Both ways computed, one kept: no branch for the processor to guess.
    const uint32_t below = mid - 1, above = mid + 1;
    hi = r == kKeySortsBefore ? below : hi;
    lo = r == kKeySortsAfter ? above : lo;
  }
  *index = lo;
  return false;
}

}  // namespace

bool SearchKeySpan(const DictEntry* entries, uint32_t count, const char* key, size_t length,
                   uint32_t* index) {
  // Without a table (a new or released dictionary) the stale count means nothing.
  if (entries == nullptr) {
    *index = 0;
    return false;
  }
  const unsigned char* k = reinterpret_cast<const unsigned char*>(key);
  if (length <= kPaddedKeyBytes) {
    unsigned char padded[kPaddedKeyBytes + 8];
    std::memcpy(padded, k, length);
    std::memset(padded + length, 0, 8);
    return Search(entries, count, [&padded, length](const DictEntry& entry) {
      return ComparePadded(padded, length, reinterpret_cast<const unsigned char*>(entry.eng),
                           entry.eng_len);
    }, index);
  }
  const KeyWord head = KeyWordAt(k, length, 0);
  return Search(entries, count, [k, length, head](const DictEntry& entry) {
    const unsigned char* eng = reinterpret_cast<const unsigned char*>(entry.eng);
    if (entry.eng_len < 3) return CompareBytesFrom(k, length, eng, 0);  // too short for a word
    const uint32_t e = LoadBigEndian(eng) & head.mask;
    if (e != head.word) return head.word < e ? kKeySortsBefore : kKeySortsAfter;
    return head.last ? kKeysEqual : CompareFrom4(k, length, eng, entry.eng_len);
  }, index);
}

KeySpan TrimmedSpan(const char* text) {
  while (*text == ' ') ++text;
  size_t n = std::strlen(text);
  while (n >= 1 && text[n - 1] == ' ') --n;
  return {text, n};
}
