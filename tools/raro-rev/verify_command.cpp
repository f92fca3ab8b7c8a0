// raro-rev verify: every record's range inside the data file, every LZO stream expanding to
// exactly its unpacked size, and (given ROOT and PREFIX) every resource equal to its
// replacement file.
#include <algorithm>
#include <iostream>
#include <string>

#include "tools/raro-rev/Commands.h"
#include "tools/raro-rev/PackFiles.h"
#include "tools/raro-rev/ToolFiles.h"

namespace {

// Where two byte strings first differ (the shorter length when one is a prefix of the other).
size_t FirstDifference(const std::string& a, const std::string& b) {
  // Limiting the scan to the shorter length keeps mismatch from reading past the end of b; "abc"
  // against "abd" gives 2, and "ab" against "abcd" also gives 2.
  size_t n = std::min(a.size(), b.size());
  return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + n, b.begin()).first -
                             a.begin());
}

}  // namespace

// Only an index that won't load or a data file that won't open ends the run early; any other
// failure is printed, counted in problems, and the loop moves on to the next record.
int RunVerify(const VerifyOptions& o) {
  PackIndexFile index;
  PackDataFile data;
  std::string error;
  if (!LoadPackIndex(o.index, &index, &error)) {
    PrintError("verify: " + error);
    return kExitFailed;
  }
  uint32_t problems = 0;
  // A load that succeeds with fewer entries than the header declares counts as one problem, and
  // the entries present are still checked. Print error here, before OpenPackData is handed the
  // same string.
  if (index.entries.size() < index.header.entry_count) {
    std::cout << "index: " << error << "\n";
    ++problems;
  }
  if (!OpenPackData(o.data, &data, &error)) {
    PrintError("verify: " + error);
    return kExitFailed;
  }

  // With an empty root, records are only read and expanded, and the summary omits the comparison
  // counts.
  bool compare = !o.root.empty();
  uint32_t sound = 0, equal = 0, without = 0;
  for (uint32_t i = 0; i < index.entries.size(); ++i) {
    const PackIndexEntry& entry = index.entries[i];
    std::string bytes, problem;
    if (!ReadResource(data, entry, &bytes, &problem)) {
      std::cout << "entry " << i << ": " << problem << "\n";
      ++problems;
      continue;
    }
    ++sound;
    if (!compare) continue;
    std::string name = ReplacementFileName(o.root, o.prefix, i, entry.size_flags);
    std::string file;
    uint64_t ignored;
    // A record with no replacement file is tallied in without, not in problems, so it can't fail
    // the run.
    if (!RegularFileSize(name, &ignored, &error)) {
      ++without;
      continue;
    }
    if (!ReadWholeFile(name, &file, &error)) {
      std::cout << "entry " << i << ": " << error << "\n";
      ++problems;
      continue;
    }
    if (file != bytes) {
      std::cout << "entry " << i << ": differs from '" << name << "' (resource " << bytes.size()
                << " bytes, file " << file.size() << " bytes, first difference at byte "
                << FirstDifference(bytes, file) << ")\n";
      ++problems;
      continue;
    }
    ++equal;
  }

  std::cout << "verify: " << index.entries.size() << " records, " << sound << " sound";
  if (compare) {
    std::cout << ", " << equal << " equal to their replacement files, " << without
              << " without one";
  }
  std::cout << "\n";
  // The exit code depends on problems alone, so an index with no records passes if its header
  // declares none.
  if (problems == 0) {
    std::cout << "verify: passed" << std::endl;
    return kExitOk;
  }
  std::cout << "verify: FAILED, " << problems << (problems == 1 ? " problem" : " problems")
            << std::endl;
  return kExitFailed;
}
