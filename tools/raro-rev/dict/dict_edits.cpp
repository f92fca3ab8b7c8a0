/*
 * Finds entries of a loaded dictionary by key, tests its key order and puts new rows in, for the
 * edit commands and the merge.
 */
#include "raro-rev/dict/DictEdits.h"

#include "dict/DictInternal.h"
#include "raro-rev/dict/DictFiles.h"

std::string TrimmedKey(const std::string& key) {
  std::string copy = key;
  uint32_t length = 0;
  const char* start = TrimSpaces(copy.data(), 0, &length);
  return std::string(start, length);
}

std::string NewKeyProblem(const std::string& key, const char* what, const std::string& shown) {
  if (key.empty()) return std::string("the ") + what + " is empty";
  if (key.front() == ' ' || key.back() == ' ') {
    return std::string("the ") + what + " '" + shown +
           "' has spaces around it, which every lookup trims from a key";
  }
  return "";
}

std::vector<uint32_t> EntriesWithKey(VPHStringDict& dict, const std::string& key) {
  const std::string wanted = TrimmedKey(key);
  std::vector<uint32_t> found;
  for (uint32_t i = 0; i < dict.count; ++i) {
    // Both sides are trimmed, so a key stored with spaces still matches. The indexes come out
    // ascending, which lets dict add take the last one as the end of its group.
    if (TrimmedKey(EntryText(dict.entries[i].eng)) == wanted) found.push_back(i);
  }
  return found;
}

bool IsSortedByKey(VPHStringDict& dict) {
  for (uint32_t i = 1; i < dict.count; ++i) {
    if (dict.CompareKeys(EntryChars(dict.entries[i - 1].eng),
                         EntryChars(dict.entries[i].eng)) == kKeySortsAfter) {
      return false;
    }
  }
  return true;
}

uint32_t InsertEntryAt(VPHStringDict& dict, uint32_t index, const std::string& key,
                       const std::string& chi, const std::string& remark) {
  // The row must exist before the setters fill it by index. An index of dict.count appends, which
  // is how the merge builds its table.
  dict.InsertBlankEntry(index);
  dict.SetENGText(index, key.c_str());
  dict.SetCHIText(index, chi.c_str());
  dict.SetRemarkText(index, remark.c_str());
  return index;
}
