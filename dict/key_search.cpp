// The binary search of the entry table (KeySearch.h).
//
// A lookup over a large table is a chain of cache misses: the record at mid, then the key it
// points at, at every step. So each step compares on the key's leading four bytes first (most
// probes differ there) and, while it compares, asks the memory for what the next steps can need:
// the keys of both records the next step may probe, and the records of the four the step after
// may probe. The probes stay those of the plain search; only their cost changes. A key is read
// four bytes at a time only where its length (eng_len) says the bytes are its own or its NUL.
#include "dict/KeySearch.h"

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

// The middle of the range [lo, hi] as the search takes it, clamped into the table for an empty
// range at its start (hi = lo - 1 gives lo - 1): the index of a record worth fetching early.
inline int64_t MiddleOf(int64_t lo, int64_t hi) {
  const int64_t mid = (lo + hi) >> 1;
  return mid < 0 ? 0 : mid;
}

}  // namespace

bool SearchKeySpan(const DictEntry* entries, uint32_t count, const char* key, size_t length,
                   uint32_t* index) {
  uint32_t lo = 0;
  // Without a table (a new or released dictionary) the stale count means nothing.
  if (entries != nullptr) {
    const unsigned char* k = reinterpret_cast<const unsigned char*>(key);
    const KeyWord head = KeyWordAt(k, length, 0);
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
      const DictEntry& entry = entries[mid];
      const unsigned char* eng = reinterpret_cast<const unsigned char*>(entry.eng);
      int32_t r;  // CompareKeys(key, eng)
      if (entry.eng_len < 3) {
        r = CompareBytesFrom(k, length, eng, 0);  // too short a text for a word read
      } else {
        const uint32_t e = LoadBigEndian(eng) & head.mask;
        if (e != head.word) {
          r = head.word < e ? kKeySortsBefore : kKeySortsAfter;
        } else {
          r = head.last ? kKeysEqual : CompareFrom4(k, length, eng, entry.eng_len);
        }
      }
      if (r == kKeysEqual) {
        *index = mid;
        return true;
      }
      // Both ways computed, one kept: no branch for the processor to guess.
      const uint32_t below = mid - 1, above = mid + 1;
      hi = r == kKeySortsBefore ? below : hi;
      lo = r == kKeySortsAfter ? above : lo;
    }
  }
  *index = lo;
  return false;
}
