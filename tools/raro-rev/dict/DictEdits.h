// Edits of a dictionary's entry table that the library's methods do not offer: finding every
// entry that holds a key whatever the table's order, and adding a second entry for a key. They
// move records only; texts stay where they are in the pool. Removing an entry is the library's
// RemoveEntryAt (dict/DictInternal.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raro_rev/VPHStringDict.h"

// `key` with the spaces around it trimmed, as the lookups and AddEntry take a key.
std::string TrimmedKey(const std::string& key);

// Why `key` (GBK) cannot be a new entry's key, or empty: "the <what> '<shown>' ..." when it is
// empty, or when it has spaces around it, which every lookup trims, so that the entry would
// hold another key than the one given. One rule for every command that makes a key.
std::string NewKeyProblem(const std::string& key, const char* what, const std::string& shown);

// The indices of the entries whose key, trimmed, equals `key` trimmed, in table order. A linear
// scan, so it finds them in a table out of order too.
std::vector<uint32_t> EntriesWithKey(VPHStringDict& dict, const std::string& key);

// True when the keys stand in ascending CompareKeys order (equal neighbours allowed).
bool IsSortedByKey(VPHStringDict& dict);

// Inserts a new entry with the three texts at `index` (at most count), even when an entry holds
// the key already. Returns `index`. May grow the table and the pool (invalidating entry and text
// pointers); throws std::bad_alloc when they cannot grow.
uint32_t InsertEntryAt(VPHStringDict& dict, uint32_t index, const std::string& key,
                       const std::string& chi, const std::string& remark);
