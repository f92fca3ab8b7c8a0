// Table operations for the system's own programs (the raro-rev tool): C++ functions beside the
// class's methods, linked from the static library and never exported from the module. They keep
// the store's rules that the methods keep: records only below count, texts in the pool or at the
// shared empty text, entries equal to table_block or null.
#pragma once

#include <cstdint>

#include "raro_rev/VPHStringDict.h"

// Removes entry `index`: the records behind it move down by one, count drops by one and the
// record freed at the end is zeroed. The texts stay in the pool (its space is not reclaimed, as
// with a replaced text), so text pointers and a match in progress stay valid; entry pointers at
// or behind `index` are invalidated. A table in key order stays in key order. Returns true; false,
// with nothing changed, when there is no table or `index` is not below count.
bool RemoveEntryAt(VPHStringDict& dict, uint32_t index);

// Frees the pool and the table and leaves an empty dictionary: no entries, every count and
// capacity 0, the match cursor idle, `path` and `data_size` as they were. Lookups then report
// absence and the next edit starts a fresh store. What a caller does to give back a dictionary's
// memory, after a failed load for one, while keeping an object it may still use.
void EmptyDictionary(VPHStringDict& dict);
