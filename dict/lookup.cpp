// Lookups by key, by insertion point and by a key's leading 32-bit value. They change nothing.
#include <cstdint>
#include <string>

#include "dict/VPHStringDict.h"

namespace {

enum class KeySearch { kFailed, kAbsent, kFound };

// Searches for `key` with its surrounding spaces trimmed, on a private copy so that the caller's
// text stays as it is. kFailed for a null key, without a table, or when the copy cannot be had.
KeySearch SearchTrimmedKey(VPHStringDict& dict, const char* key, uint32_t* index) {
  if (key == nullptr || dict.entries == nullptr) return KeySearch::kFailed;
  try {
    std::string copy(key);  // short keys stay in the string's own buffer
    const char* trimmed = TrimSpaces(&copy[0], 0, nullptr);
    return dict.SearchKey(trimmed, index) ? KeySearch::kFound : KeySearch::kAbsent;
  } catch (...) {
    return KeySearch::kFailed;
  }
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
    const unsigned char* eng = reinterpret_cast<const unsigned char*>(entries[mid].eng);
    if (eng == nullptr) return nullptr;
    // Keys shorter than four bytes contribute their NUL and the pool bytes behind it.
    uint32_t v = static_cast<uint32_t>(eng[0]) | static_cast<uint32_t>(eng[1]) << 8 |
                 static_cast<uint32_t>(eng[2]) << 16 | static_cast<uint32_t>(eng[3]) << 24;
    if (id == v) return &entries[mid];
    if (id > v) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return nullptr;
}
