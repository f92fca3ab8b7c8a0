// raro-rev extract: every resource of a pack into the replacement file the rebuild would read.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "tools/raro-rev/Commands.h"
#include "tools/raro-rev/PackFiles.h"
#include "tools/raro-rev/ToolFiles.h"

// A resource that fails is reported and skipped while the others go on. The exit code is kExitOk
// only if nothing was skipped and the index was complete: with 4 of 5 written it is kExitFailed.
int RunExtract(const ExtractOptions& o) {
  PackIndexFile index;
  PackDataFile data;
  std::string error;
  if (!LoadPackIndex(o.index, &index, &error)) {
    PrintError("extract: " + error);
    return kExitFailed;
  }
  bool all = true;
  // LoadPackIndex can succeed with fewer records than the header announces. The ones present are
  // still extracted, but all keeps the run from counting as a success.
  if (index.entries.size() < index.header.entry_count) {
    PrintError("extract: " + error + "; extracting the records it holds");
    all = false;
  }
  if (!OpenPackData(o.data, &data, &error)) {
    PrintError("extract: " + error);
    return kExitFailed;
  }

  std::vector<uint32_t> wanted = o.only;
  if (wanted.empty()) {
    for (uint32_t i = 0; i < index.entries.size(); ++i) wanted.push_back(i);
  }
  uint32_t written = 0, skipped = 0;
  for (uint32_t i : wanted) {
    // Only numbers from o.only can fail this test, since the default list is built from the
    // records themselves.
    if (i >= index.entries.size()) {
      PrintError("extract: entry " + std::to_string(i) + ": the index holds only " +
                 std::to_string(index.entries.size()) + " records; skipped");
      ++skipped;
      continue;
    }
    const PackIndexEntry& entry = index.entries[i];
    std::string name = ReplacementFileName(o.root, o.prefix, i, entry.size_flags);
    std::string bytes, problem;
    // Reading comes first, so an unreadable resource does not reach WriteWholeFile.
    if (!ReadResource(data, entry, &bytes, &problem)) {
      PrintError("extract: entry " + std::to_string(i) + ": " + problem + "; skipped");
      ++skipped;
      continue;
    }
    if (!WriteWholeFile(name, bytes, &error)) {
      PrintError("extract: entry " + std::to_string(i) + ": " + error);
      ++skipped;
      continue;
    }
    ++written;
  }
  // Entry 0 with flags 0 serves just to build a name whose parent directory can be shown.
  std::cout << "extracted " << written << " of " << wanted.size() << " resources into '"
            << PathText(FilePath(ReplacementFileName(o.root, o.prefix, 0, 0)).parent_path())
            << "'";
  if (skipped > 0) std::cout << "; " << skipped << " skipped";
  std::cout << std::endl;
  return all && skipped == 0 ? kExitOk : kExitFailed;
}
