// The binary search over the entry table in CompareKeys order, on a key given as a span: what
// SearchKey, FindEntry, FindEntryIndex, AddEntry and MatchNextPrefix run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raro_rev/VPHStringDict.h"

// The `length` bytes at `key` (none of them NUL; the key ends there as if a NUL followed) are
// looked up among the records of `dict` (entries, count) by the probes of SearchKey:
// mid = (lo + hi) / 2, at most about log2(count) + 1 comparisons, the first equal entry met.
// Returns true with its index in *index, or false with the insertion point (0 to count). No
// table (null entries): false, insertion point 0. A key in the text pool may be read past its
// NUL but never past the pool block (pool_capacity + 4 bytes); any other key no further than its
// NUL, which must stand at eng + eng_len as in every table the dictionary makes. Allocates
// nothing.
bool SearchKeySpan(const VPHStringDict& dict, const char* key, size_t length, uint32_t* index);

// The span of `text` without its leading and trailing spaces (0x20), as TrimSpaces in mode 0
// finds it, without writing: the first byte that is not a space, and the length up to the last.
struct KeySpan {
  const char* key;
  size_t length;
};
KeySpan TrimmedSpan(const char* text);
