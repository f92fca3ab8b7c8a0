// The binary search of the entry table (KeySearch.h).
//
// Each probe compares the first eight bytes of both keys as one number (most probes differ
// there), and while it does, asks the memory for the keys of both records the next probe may
// take, so that whichever way the search goes its next key is on its way; in a table too large
// for the caches, for the records of the step after as well. The processor's guess of the way
// runs ahead into the next probe; a guess-free form (both ways computed, one kept) and keys
// asked for two steps ahead were measured slower at every table size tried. The probes stay
// those of the plain search; only their cost changes.
//
// The search key's words are masked behind its end, so that a NUL inside an entry's word meets
// a byte of the search key, or its end, and the words compare as the keys do whatever bytes
// follow that NUL. So a key inside the text pool is read eight bytes at a time wherever the
// pool block holds eight bytes from its start, without asking its length, which may lie on
// another line of the table; any other key (the shared empty text) is read as far as its
// length (eng_len) says the bytes are its own or its NUL.
#include "dict/KeySearch.h"

#include "dict/CompilerHints.h"

namespace {

// One eight-byte step of the key from offset `at`: its bytes, with its end (a zero byte) and
// nothing behind it where it ends inside the step, and the mask of the bytes that count.
struct KeyWord {
  uint64_t word;
  uint64_t mask;
  bool last;  // the key ends inside this step
};

inline KeyWord KeyWordAt(const unsigned char* key, size_t length, size_t at) {
  if (at + 8 <= length) return {LoadBigEndian64(key + at), ~uint64_t{0}, false};
  const size_t left = length - at;  // 0 to 7 bytes, then the end
  const uint64_t mask = ~uint64_t{0} << (8 * (7 - left));
  if (left != 0 && length >= 8) {
    // The key's last eight bytes, moved up so that its bytes from `at` lead.
    return {LoadBigEndian64(key + length - 8) << (8 * (8 - left)), mask, true};
  }
  uint64_t word = 0;
  for (size_t k = 0; k < left; ++k) word |= static_cast<uint64_t>(key[at + k]) << (56 - 8 * k);
  return {word, mask, true};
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

// The same from offset `at` (a multiple of 8) on, eight bytes at a time while the first
// `readable` bytes of `eng` hold them, then one byte at a time. A word may reach past the text's
// NUL where those bytes allow it: the NUL meets a byte of the search key, or its end, first.
int32_t CompareFrom(const unsigned char* key, size_t length, const unsigned char* eng,
                    size_t readable, size_t at) {
  for (; at + 8 <= readable; at += 8) {
    const KeyWord k = KeyWordAt(key, length, at);
    const uint64_t e = LoadBigEndian64(eng + at) & k.mask;
    if (k.word != e) return k.word < e ? kKeySortsBefore : kKeySortsAfter;
    if (k.last) return kKeysEqual;
  }
  return CompareBytesFrom(key, length, eng, at);
}

// A table of more bytes than this is read mostly from memory, not the caches: its search asks
// for records two steps ahead too. (Below it, that costs more than it saves.)
constexpr uint64_t kCachedTableBytes = 4u << 20;

}  // namespace

bool SearchKeySpan(const VPHStringDict& dict, const char* key, size_t length, uint32_t* index) {
  const DictEntry* entries = dict.entries;
  int64_t lo = 0;
  // Without a table (a new or released dictionary) the stale count means nothing.
  if (entries != nullptr) {
    const unsigned char* k = reinterpret_cast<const unsigned char*>(key);
    // The key's first two words: where the first eight bytes of two keys are equal, most still
    // differ in the next eight.
    const KeyWord head = KeyWordAt(k, length, 0);
    const KeyWord second = head.last ? KeyWord{0, 0, true} : KeyWordAt(k, length, 8);
    // A text starting at pool + offset, offset <= last_word, has eight bytes in the block.
    const uintptr_t pool = reinterpret_cast<uintptr_t>(dict.pool);
    const uintptr_t block = dict.pool != nullptr ? uintptr_t{dict.pool_capacity} + 4 : 0;
    const uintptr_t last_word = block >= 8 ? block - 8 : 0;
    const bool words_in_pool = block >= 8;
    int64_t hi = static_cast<int64_t>(dict.count) - 1;
    const bool records_apart = uint64_t{dict.count} * sizeof(DictEntry) > kCachedTableBytes;
    while (lo <= hi) {
      const int64_t mid = (lo + hi) >> 1;
      // The middles of [lo, mid - 1] and [mid + 1, hi]; the first is clamped into the table for
      // an empty range at its start. Near the leaves they may lie outside the range left.
      const int64_t left = (lo + mid - 1) >> 1;
      PrefetchForRead(entries[left < 0 ? 0 : left].eng);
      const int64_t right = (mid + 1 + hi) >> 1;
      PrefetchForRead(entries[right].eng);
      if (records_apart) {
        // The records of the four candidates of the step after, which a table this large does
        // not keep in the caches: their keys are asked for in the next step.
        const int64_t from = left < 0 ? 0 : left;
        const int64_t far_left = (lo + from - 1) >> 1;
        PrefetchForRead(&entries[far_left < 0 ? 0 : far_left]);
        PrefetchForRead(&entries[(from + mid) >> 1]);
        PrefetchForRead(&entries[(mid + right) >> 1]);
        PrefetchForRead(&entries[(right + 1 + hi) >> 1]);
      }
      const DictEntry& entry = entries[mid];
      const unsigned char* eng = reinterpret_cast<const unsigned char*>(entry.eng);
      int32_t r;  // CompareKeys(key, eng)
      const uintptr_t offset = reinterpret_cast<uintptr_t>(eng) - pool;
      if (words_in_pool && offset <= last_word) {
        const uint64_t e = LoadBigEndian64(eng) & head.mask;
        if (e != head.word) {
          r = head.word < e ? kKeySortsBefore : kKeySortsAfter;
        } else if (head.last) {
          r = kKeysEqual;
        } else if (offset + 8 <= last_word) {
          const uint64_t e2 = LoadBigEndian64(eng + 8) & second.mask;
          if (e2 != second.word) {
            r = second.word < e2 ? kKeySortsBefore : kKeySortsAfter;
          } else {
            r = second.last ? kKeysEqual : CompareFrom(k, length, eng, block - offset, 16);
          }
        } else {
          r = CompareFrom(k, length, eng, block - offset, 8);
        }
      } else {
        // Outside the pool only the text and its NUL are the entry's.
        r = CompareFrom(k, length, eng, size_t{entry.eng_len} + 1, 0);
      }
      if (r == kKeysEqual) {
        *index = static_cast<uint32_t>(mid);
        return true;
      }
      if (r == kKeySortsBefore) {
        hi = mid - 1;
      } else {
        lo = mid + 1;
      }
    }
  }
  *index = static_cast<uint32_t>(lo);
  return false;
}
