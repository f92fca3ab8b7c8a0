// Lookups by key, by insertion point and by a key's leading 32-bit value. They change nothing.
#include <cstdint>

#include "dict/KeySearch.h"
#include "raro_rev/VPHStringDict.h"
#include "fileio/Coding.h"

namespace {

enum class KeySearch { kFailed, kAbsent, kFound };

// Searches for `key` with its surrounding spaces trimmed. The search takes the trimmed span of
// the caller's text as it stands, so it needs no copy to trim and never writes to the text.
// kFailed for a null key or without a table.
KeySearch SearchTrimmedKey(VPHStringDict& dict, const char* key, uint32_t* index) {
  if (key == nullptr || dict.entries == nullptr) return KeySearch::kFailed;
  const KeySpan span = TrimmedSpan(key);
  return SearchKeySpan(dict, span.key, span.length, index) ? KeySearch::kFound : KeySearch::kAbsent;
}

}  // namespace

DictEntry* VPHStringDict::FindEntry(const char* key) {
  uint32_t index = 0;
  if (SearchTrimmedKey(*this, key, &index) != KeySearch::kFound) return nullptr;
  return &entries[index];
}

int32_t VPHStringDict::FindEntryIndex(const char* key) {
  uint32_t index = 0;
  if (SearchTrimmedKey(*this, key, &index) == KeySearch::kFailed) return -1;
  return static_cast<int32_t>(index);
}

DictEntry* VPHStringDict::FindEntryById(uint32_t id) {
  if (entries == nullptr) return nullptr;
  uint32_t lo = 0;
  uint32_t hi = count - 1;
  while (lo <= hi) {
    uint32_t mid = static_cast<uint32_t>((static_cast<uint64_t>(lo) + hi) / 2);
    if (mid >= count || hi == UINT32_MAX) break;
    const uint8_t* eng = reinterpret_cast<const uint8_t*>(entries[mid].eng);
    if (eng == nullptr) return nullptr;
    // Keys shorter than four bytes contribute their NUL and the pool bytes behind it.
    uint32_t v = DecodeFixed32(eng);
    if (id == v) return &entries[mid];
    if (id > v) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return nullptr;
}
