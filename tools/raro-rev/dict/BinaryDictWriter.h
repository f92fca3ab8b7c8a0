// The writer the library lacks: a dictionary in the load-ready binary format that
// LoadFromBINFileA reads (version word 1, count, 24-byte records, text area; dict/BinaryFormat.h).
#pragma once

#include <cstdint>
#include <string>

#include "raro_rev/VPHStringDict.h"

// Puts the `count` entry records of `dict` into ascending CompareKeys order of their keys
// (stable: entries with equal keys keep their order). Moves records only, never texts. Returns
// how many records stood out of order before (0 when the table was sorted already).
uint32_t SortEntriesByKey(VPHStringDict& dict);

// The binary file for the entries of `dict` in table order: each text followed by a NUL in the
// text area, its record holding its position there and its length. True with *file; false with
// *error when a text's length disagrees with its NUL (the entry is named) or the file would pass
// the kMaxDictFileBytes a load accepts.
bool ComposeBinaryDict(const VPHStringDict& dict, std::string* file, std::string* error);
