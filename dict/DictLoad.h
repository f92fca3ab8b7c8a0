// What the text and the binary loader share besides name resolution.
#pragma once

#include <cstdint>
#include <cstring>

#include "dict/DictPath.h"
#include "raro_rev/VPHStringDict.h"

// Frees the pool and the table and leaves an empty dictionary: no entries, no blocks, every
// count and capacity 0, the match cursor idle. `path` and `data_size` keep their values. What a
// load does before it reads new content, and what a load that fails after that point leaves.
inline void ClearContent(VPHStringDict& dict) {
  dict.Release();
  dict.count = 0;
  dict.pool_capacity = 0;
  dict.pool_used = 0;
  dict.table_capacity = 0;
  dict.entries = nullptr;
}

// The start of every file load: resolves `name` (ResolveDictPath) into dict.path. False, with
// nothing changed, for a null name or one that cannot be resolved. The match cursor is left
// alone: it points into the pool, and only the release of the pool (ClearContent) ends a match.
inline bool BeginFileLoad(VPHStringDict& dict, const char* name) {
  char resolved[kDictPathSize];
  if (!ResolveDictPath(name, resolved)) return false;
  static_assert(sizeof(dict.path) == kDictPathSize, "path is the resolver's size");
  memcpy(dict.path, resolved, strlen(resolved) + 1);
  return true;
}
