// raro-rev verify: every record's range inside the data file, every LZO stream expanding to
// exactly its unpacked size, and (given ROOT and PREFIX) every resource equal to its
// replacement file, with no file in its folder that looks meant for the pack but goes unread;
// and how much of the data file no record points at.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "raro-rev/Commands.h"
#include "raro-rev/pack/PackFiles.h"
#include "raro-rev/system/ProgressDisplay.h"
#include "raro-rev/pack/ReplacementFolder.h"
#include "raro-rev/system/ToolFiles.h"
#include "raro-rev/system/ToolSystem.h"

namespace fs = std::filesystem;

namespace {

// Where two byte strings first differ (the shorter length when one is a prefix of the other).
size_t FirstDifference(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  return static_cast<size_t>(std::mismatch(a.begin(), a.begin() + n, b.begin()).first -
                             a.begin());
}

}  // namespace

int RunVerify(const VerifyOptions& o) {
  bool compare = !o.prefix.empty() || !o.root.empty();
  if (compare) {
    std::string problem = ReplacementRootProblem(o.root, "verify takes INDEX DATA ROOT PREFIX");
    if (problem.empty()) problem = PrefixProblem(o.prefix);
    if (!problem.empty()) {
      PrintError("verify: " + problem);
      return kExitFailed;
    }
  }
  PackIndexFile index;
  PackDataFile data;
  std::string error;
  if (!LoadPackIndex(o.index, &index, &error)) {
    PrintError("verify: " + error);
    return kExitFailed;
  }
  uint32_t problems = 0;
  if (index.entries.size() < index.header.entry_count) {
    std::cout << "index: " << error << "\n";
    ++problems;
  }
  if (!OpenPackData(o.data, &data, &error)) {
    PrintError("verify: " + error);
    return kExitFailed;
  }

  std::vector<uint64_t> entry_bytes;
  for (const PackIndexEntry& e : index.entries) entry_bytes.push_back(StoredSize(e));
  ProgressDisplay display;
  StartProgress(&display, std::move(entry_bytes), IsTerminal(2), "verify", kQuietSeconds);
  auto problem_line = [&](uint32_t i, const std::string& text) {
    ClearProgressBar(&display);
    std::cout << "entry " << i << ": " << text << std::endl;
    ++problems;
  };

  if (compare) {
    std::vector<std::string> unread;
    std::vector<ReplacementPlan> plan = PlanReplacements(index.entries, o.root, o.prefix);
    // A name an entry reads but cannot be read is reported with its entry below.
    if (!FindUnreadReplacements(index.entries, plan, o.root, o.prefix, &unread, &error)) {
      PrintError("verify: " + error);
      return kExitFailed;
    }
    for (const std::string& line : unread) {
      std::cout << "unread: " << line << "\n";
      ++problems;
    }
  }
  for (const auto& [first, second] : OverlappingRecords(index.entries)) {
    const PackIndexEntry& a = index.entries[first];
    const PackIndexEntry& b = index.entries[second];
    std::cout << "overlap: entries " << first << " (" << DataOffset(a) << "+" << StoredSize(a)
              << ") and " << second << " (" << DataOffset(b) << "+" << StoredSize(b)
              << ") share some of their bytes but not all: new bytes were written over one "
                 "of them\n";
    ++problems;
  }
  for (const std::string& left : StaleTemporaries(
           {o.index, o.data}, compare ? std::vector<std::string>{ReplacementFolder(o.root, o.prefix)}
                                      : std::vector<std::string>{})) {
    std::cout << "left over: '" << left << "', a temporary file of a run that was killed; "
              << "remove it, or run the command again\n";
    ++problems;
  }
  uint32_t sound = 0, equal = 0, without = 0;
  const int32_t count = static_cast<int32_t>(index.entries.size());
  for (uint32_t i = 0; i < index.entries.size(); ++i) {
    if (i > 0) ReportProgress(&display, static_cast<int32_t>(i - 1), count);
    const PackIndexEntry& entry = index.entries[i];
    Resource resource;
    std::string problem;
    if (!ReadResource(data, entry, &resource, &problem)) {
      problem_line(i, problem);
      continue;
    }
    ++sound;
    if (!compare) continue;
    std::string name = ReplacementFileName(o.root, o.prefix, i, entry.size_flags);
    // Missing is "without one"; there but unreadable (no permission, an I/O error, a folder) is
    // a problem, as the rebuild would stop at it. The sizes are compared before anything is read.
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(FilePath(name), ec))) {
      ++without;
      continue;
    }
    std::string file;
    uint64_t file_size = 0;
    if (!RegularFileSize(name, &file_size, &error)) {
      problem_line(i, "its replacement file cannot be read: " + error);
      continue;
    }
    if (file_size != resource.size) {
      problem_line(i, "differs from '" + name + "' in size (resource " +
                          std::to_string(resource.size) + " bytes, file " +
                          std::to_string(file_size) + " bytes)");
      continue;
    }
    if (!ReadCappedFile(name, &file, &error, kMaxResourceSize + 1ull)) {
      problem_line(i, "its replacement file cannot be read: " + error);
      continue;
    }
    if (file != resource.view()) {
      problem_line(i, "differs from '" + name + "' (resource " + std::to_string(resource.size) +
                          " bytes, file " + std::to_string(file.size()) +
                          " bytes, first difference at byte " +
                          std::to_string(FirstDifference(resource.view(), file)) + ")");
      continue;
    }
    ++equal;
  }
  ReportProgress(&display, count, count);
  EndProgress(&display);
  // Asked to compare, it found nothing to compare with: ROOT or PREFIX is likely wrong.
  if (compare && !index.entries.empty() && without == index.entries.size()) {
    std::cout << "no replacement file: no entry has one in '" << ReplacementFolder(o.root, o.prefix)
              << "' (entry 0 reads '"
              << ReplacementFileName(o.root, o.prefix, 0, index.entries[0].size_flags)
              << "'); check ROOT and PREFIX\n";
    ++problems;
  }

  std::cout << "verify: " << index.entries.size() << " records, " << sound << " sound";
  if (compare) {
    std::cout << ", " << equal << " equal to their replacement files, " << without
              << " without one";
  }
  std::cout << "\n";
  uint64_t unreferenced = UnreferencedBytes(index.entries, data.size);
  std::cout << "verify: unreferenced: " << unreferenced << " bytes ("
            << Percent(unreferenced, data.size) << ")";
  if (unreferenced > 0) std::cout << " of '" << o.data << "'; 'raro-rev compact' drops them";
  std::cout << "\n";
  if (problems == 0) {
    std::cout << "verify: passed" << std::endl;
    return kExitOk;
  }
  std::string counted = std::to_string(problems) + (problems == 1 ? " problem" : " problems");
  std::cout << "verify: FAILED, " << counted << std::endl;
  PrintError("verify: '" + o.index + "' with '" + o.data + "' has " + counted +
             " (each on a line of standard output)");
  return kExitFailed;
}
