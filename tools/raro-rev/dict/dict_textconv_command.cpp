// raro-rev dict textconv FILE: the dictionary as git diff shows it (diff.raro-rev.textconv):
// UTF-8, one entry a block, in key order, so that an edit shows as the lines of its entry.
#include <algorithm>
#include <iostream>
#include <numeric>
#include <string>
#include <vector>

#include "raro-rev/Commands.h"
#include "raro-rev/dict/DictFiles.h"
#include "raro-rev/dict/DictSession.h"
#include "raro-rev/system/ToolFiles.h"

int RunDictTextconv(const DictOptions& o) {
  DictSession session{"textconv"};
  uint64_t size = 0;
  std::string error;
  if (!RegularFileSize(o.file, &size, &error)) return FailCommand(session, error);
  // git shows a file that is added empty, or emptied, as no lines.
  if (size == 0) return FinishCommand(session);
  VPHStringDict dict;
  DictFormat format;
  if (!LoadForCommand(&session, o.file, &dict, &format)) return kExitFailed;
  // Key order, and table order among the entries of one key: the same entries always print
  // alike, however the file holds them.
  std::vector<uint32_t> order(dict.count);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&dict](uint32_t a, uint32_t b) {
    return dict.CompareKeys(EntryChars(dict.entries[a].eng), EntryChars(dict.entries[b].eng)) ==
           kKeySortsBefore;
  });
  for (uint32_t i : order) {
    const DictEntry& e = dict.entries[i];
    std::cout << "key:    " << Shown(EntryText(e.eng), false) << "\n"
              << "chi:    " << Shown(EntryText(e.chi), false) << "\n"
              << "remark: " << Shown(EntryText(e.remark), false) << "\n\n";
  }
  std::cout.flush();
  return FinishCommand(session);
}
