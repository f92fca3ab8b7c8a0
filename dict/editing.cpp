// Edits: entries added in key order, blank entries inserted, single texts replaced. New texts are
// appended to the pool, n + 4 bytes each.
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>

#include "dict/DictLoad.h"
#include "dict/KeySearch.h"
#include "raro_rev/VPHStringDict.h"

namespace {

constexpr uint64_t kMegabyte = 0x100000;
// The largest capacity whose block (capacity + 4 bytes) a 32-bit size still holds.
constexpr uint64_t kMaxPoolCapacity = std::numeric_limits<uint32_t>::max() - 4;

// After Release the counters describe storage that is gone (as after a constructor that could not
// get its pool): an edit starts over from an empty store instead of reading through it. Throws
// std::bad_alloc, the store then empty and released, when no pool can be had.
void StartFreshStoreIfReleased(VPHStringDict& dict) {
  // A pool, and a table unless the counters claim no records (a load that found no marker).
  const bool holds_its_blocks =
      dict.pool != nullptr &&
      (dict.table_block != nullptr || (dict.count == 0 && dict.table_capacity == 0));
  if (holds_its_blocks) return;
  ClearContent(dict);
  dict.data_size = 0;
  dict.GrowPool(0);  // a pool of its own, so that a blank entry alone is no released store
}

// Grows the pool to `capacity` and re-points the caller's `texts` that lay in the old pool, so
// that a text copied from one entry to another survives the move. Throws std::bad_alloc, with
// nothing changed, when the capacity cannot be represented or allocated.
void GrowPoolKeeping(VPHStringDict& dict, uint64_t capacity,
                     std::initializer_list<const char**> texts) {
  if (capacity > kMaxPoolCapacity) throw std::bad_alloc();
  const uintptr_t old_start = reinterpret_cast<uintptr_t>(dict.pool);
  const uint64_t old_bytes = dict.pool != nullptr ? uint64_t{dict.pool_capacity} + 4 : 0;
  uint64_t offsets[3];
  bool inside[3];
  size_t i = 0;
  for (const char** text : texts) {
    const uintptr_t at = reinterpret_cast<uintptr_t>(*text);
    inside[i] = at >= old_start && at - old_start < old_bytes;
    offsets[i++] = at - old_start;
  }
  dict.GrowPool(static_cast<uint32_t>(capacity));
  i = 0;
  for (const char** text : texts) {
    if (inside[i]) *text = dict.pool + offsets[i];
    ++i;
  }
}

void GrowTableIfFull(VPHStringDict& dict) {
  if (uint64_t{dict.count} + 2 >= dict.table_capacity) dict.GrowTable();
}

// The common body of the three Set methods; `doubling` selects the key's growth rule.
int32_t SetEntryText(VPHStringDict& dict, uint32_t index, const char* text,
                     char* DictEntry::*field, uint32_t DictEntry::*length, bool doubling) {
  // Without entries there is no record to change.
  if (dict.entries == nullptr || dict.count == 0) return 0;
  if (index >= dict.count) index = dict.count - 1;
  if (text == nullptr) text = kSharedEmptyText;
  const uint64_t n = std::strlen(text);
  DictEntry& entry = dict.entries[index];

  if (n < entry.*length) {
    // The text may overlap the one it replaces (a part of it, say).
    std::memmove(entry.*field, text, static_cast<size_t>(n) + 1);
    entry.*length = static_cast<uint32_t>(n);
    return 1;
  }
  if (dict.pool_used + n + 4 >= dict.pool_capacity) {
    const uint64_t capacity = doubling ? 2 * uint64_t{dict.pool_capacity} + n + 4
                                       : dict.pool_capacity + n + kMegabyte + 4;
    GrowPoolKeeping(dict, capacity, {&text});
  }
  char* at = dict.pool + dict.pool_used;
  std::memmove(at, text, static_cast<size_t>(n) + 1);
  entry.*field = at;
  entry.*length = static_cast<uint32_t>(n);
  dict.pool_used += static_cast<uint32_t>(n) + 4;
  dict.data_size = static_cast<int32_t>(dict.pool_used);
  return 1;
}

}  // namespace

DictEntry* VPHStringDict::AddEntry(const char* key, const char* chi, const char* remark) {
  if (key == nullptr) return nullptr;
  try {
    StartFreshStoreIfReleased(*this);
    if (chi == nullptr) chi = key;
    if (remark == nullptr) remark = key;
    const uint64_t k = std::strlen(key);
    const uint64_t h = std::strlen(chi);
    const uint64_t r = std::strlen(remark);

    if (pool_used + k + h + r + 12 >= pool_capacity) {
      GrowPoolKeeping(*this, pool_capacity + k + h + r + kMegabyte + 12, {&key, &chi, &remark});
    }
    GrowTableIfFull(*this);

    // The key is trimmed in its place in the pool; its leading spaces stay in front of it.
    char* copy = pool + pool_used;
    std::memmove(copy, key, static_cast<size_t>(k) + 1);
    uint32_t e = 0;
    char* p = TrimSpaces(copy, 0, &e);

    uint32_t lo = 0;
    if (SearchKeySpan(*this, p, e, &lo)) return &entries[lo];
    if (lo < count) {
      std::memmove(&entries[lo + 1], &entries[lo], static_cast<size_t>(count - lo) * sizeof(DictEntry));
    }
    DictEntry& entry = entries[lo];
    entry.eng = p;
    entry.eng_len = e;
    entry.chi = p + e + 4;
    entry.chi_len = static_cast<uint32_t>(h);
    std::memmove(entry.chi, chi, static_cast<size_t>(h) + 1);
    entry.remark = p + e + h + 8;
    entry.remark_len = static_cast<uint32_t>(r);
    std::memmove(entry.remark, remark, static_cast<size_t>(r) + 1);

    pool_used = static_cast<uint32_t>((p - pool) + e + h + r + 12);
    data_size = static_cast<int32_t>(pool_used);
    ++count;
    return &entry;
  } catch (...) {
    return nullptr;
  }
}

uint32_t VPHStringDict::InsertBlankEntry(uint32_t pos) {
  StartFreshStoreIfReleased(*this);
  GrowTableIfFull(*this);
  if (pos >= count) {
    pos = count;
  } else {
    std::memmove(&entries[pos + 1], &entries[pos], static_cast<size_t>(count - pos) * sizeof(DictEntry));
  }
  DictEntry& entry = entries[pos];
  entry = DictEntry{};
  // Never written: every Set method appends to the pool when the current text is empty.
  char* empty = const_cast<char*>(kSharedEmptyText);
  entry.eng = empty;
  entry.chi = empty;
  entry.remark = empty;
  return ++count;
}

int32_t VPHStringDict::SetENGText(uint32_t index, const char* text) {
  return SetEntryText(*this, index, text, &DictEntry::eng, &DictEntry::eng_len, true);
}

int32_t VPHStringDict::SetCHIText(uint32_t index, const char* text) {
  return SetEntryText(*this, index, text, &DictEntry::chi, &DictEntry::chi_len, false);
}

int32_t VPHStringDict::SetRemarkText(uint32_t index, const char* text) {
  return SetEntryText(*this, index, text, &DictEntry::remark, &DictEntry::remark_len, false);
}

int32_t VPHStringDict::ReservedOperation(int32_t, int32_t, int32_t, int32_t, int32_t) { return 0; }
