// The three-way merge of a dictionary that two translators changed apart (git's merge of OURS
// and THEIRS from their common BASE), entry by entry.
//
// An entry is known by its key; where a file holds a key more than once, the second entry of
// the key meets the second of the other versions. Its Chinese text and its remark are merged
// each on its own: the one a side changed takes that side, both changed alike it is taken once,
// both changed differently it is a conflict, and the text holds both, each behind a line of its
// own ("#-#-#-#-#  ours  #-#-#-#-#", then "#-#-#-#-#  theirs  #-#-#-#-#", CR LF between, as the
// PO files' conflicts show them). An entry one side removed and the other changed is a conflict,
// kept with the changed text behind its marker and the other marked removed; one side removed
// and the other left as it was, it goes.
//
// The result is in ours' order, each entry only theirs has behind its neighbour in theirs; when
// ours is in key order, the result is put in key order (the lookups need it).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// The texts of one entry, as the dictionary holds them (GBK).
struct DictTexts {
  std::string key, chi, remark;
};

struct DictThreeWayResult {
  std::vector<DictTexts> entries;
  std::vector<size_t> conflicts;  // positions in `entries` of the conflicts, before any sort
  size_t from_theirs = 0;         // entries that took a change of theirs
  size_t added_theirs = 0;        // of those, entries only theirs has
  size_t removed = 0;             // entries one side removed and the other kept as it was
};

DictThreeWayResult MergeDictVersions(const std::vector<DictTexts>& base,
                                     const std::vector<DictTexts>& ours,
                                     const std::vector<DictTexts>& theirs);
