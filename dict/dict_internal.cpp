// Table operations for the system's own programs; see dict/DictInternal.h.
#include "dict/DictInternal.h"

#include <cstdint>
#include <cstring>

#include "dict/DictLoad.h"
#include "raro_rev/VPHStringDict.h"

bool RemoveEntryAt(VPHStringDict& dict, uint32_t index) {
  if (dict.entries == nullptr || index >= dict.count) return false;
  const uint32_t behind = dict.count - index - 1;
  if (behind > 0) {
    std::memmove(&dict.entries[index], &dict.entries[index + 1],
                 static_cast<size_t>(behind) * sizeof(DictEntry));
  }
  --dict.count;
  // Free records stay zero, as a growth leaves them.
  dict.entries[dict.count] = DictEntry{};
  return true;
}

void EmptyDictionary(VPHStringDict& dict) { ClearContent(dict); }
