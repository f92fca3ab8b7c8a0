#include "raro-rev/dict/BinaryDictWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "dict/BinaryFormat.h"
#include "fileio/Coding.h"
#include "raro-rev/dict/DictFiles.h"

namespace {

void PutWord(std::string* out, size_t at, uint32_t value) {
  EncodeFixed32(reinterpret_cast<uint8_t*>(&(*out)[at]), value);
}

}  // namespace

uint32_t SortEntriesByKey(VPHStringDict& dict) {
  if (dict.entries == nullptr || dict.count < 2) return 0;
  DictEntry* first = dict.entries;
  DictEntry* last = dict.entries + dict.count;
  uint32_t out_of_order = 0;
  for (DictEntry* e = first + 1; e != last; ++e) {
    int32_t order = dict.CompareKeys(EntryChars(e->eng), EntryChars((e - 1)->eng));
    if (order == kKeySortsBefore) ++out_of_order;
  }
  if (out_of_order > 0) {
    std::stable_sort(first, last, [&dict](const DictEntry& a, const DictEntry& b) {
      return dict.CompareKeys(EntryChars(a.eng), EntryChars(b.eng)) ==
             kKeySortsBefore;
    });
  }
  return out_of_order;
}

bool ComposeBinaryDict(const VPHStringDict& dict, std::string* file, std::string* error) {
  const uint32_t n = dict.count;
  const uint64_t text_start = kBINHeaderBytes + static_cast<uint64_t>(kBINRecordBytes) * n;
  uint64_t size = text_start;
  for (uint32_t i = 0; i < n; ++i) {
    const DictEntry& e = dict.entries[i];
    const char* texts[] = {e.eng, e.chi, e.remark};
    const uint32_t lengths[] = {e.eng_len, e.chi_len, e.remark_len};
    for (int k = 0; k < 3; ++k) {
      if (EntryText(texts[k]).size() != lengths[k]) {
        *error = "entry " + std::to_string(i) + " ('" + EntryText(e.eng) + "'): a length of " +
                 std::to_string(lengths[k]) + " bytes disagrees with its text of " +
                 std::to_string(EntryText(texts[k]).size());
        return false;
      }
      size += lengths[k] + 1;
    }
  }
  if (size > kMaxDictFileBytes) {
    *error = "the binary file would be " + std::to_string(size) +
             " bytes; a load accepts at most " + std::to_string(kMaxDictFileBytes);
    return false;
  }

  file->assign(static_cast<size_t>(size), '\0');
  PutWord(file, 0, kBINVersion);
  PutWord(file, 4, n);
  uint32_t position = 0;  // in the text area
  for (uint32_t i = 0; i < n; ++i) {
    const DictEntry& e = dict.entries[i];
    const char* texts[] = {e.eng, e.chi, e.remark};
    const uint32_t lengths[] = {e.eng_len, e.chi_len, e.remark_len};
    size_t record = kBINHeaderBytes + static_cast<size_t>(kBINRecordBytes) * i;
    for (int k = 0; k < 3; ++k) {
      PutWord(file, record + 4 * k, position);
      PutWord(file, record + 12 + 4 * k, lengths[k]);
      if (lengths[k] > 0) memcpy(&(*file)[text_start + position], texts[k], lengths[k]);
      position += lengths[k] + 1;  // the NUL is already there
    }
  }
  return true;
}
