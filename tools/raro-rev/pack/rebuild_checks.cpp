#include "raro-rev/pack/RebuildChecks.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <iostream>

#include "raro-rev/system/ToolFiles.h"
#include "raro-rev/system/ToolSystem.h"

namespace fs = std::filesystem;

namespace {

// An entry is kept when its plan has no replacement file. Zero means the new index takes over no
// old record, which lets the callers skip their demands on the old data.
size_t KeptCount(const std::vector<ReplacementPlan>& plan) {
  return static_cast<size_t>(std::count_if(plan.begin(), plan.end(),
                                           [](const ReplacementPlan& p) { return !p.present; }));
}

// Why a name an entry reads, that the plan found no readable file at, cannot be read.
std::string Unreadable(const std::string& file) {
  std::string why = UnreadableReason(file);
  return why.empty() ? "it could not be read a moment ago" : why;
}

}  // namespace

RebuildOptions AsReadByLibrary(RebuildOptions o) {
  // The pointers aim into the by-value copy, so the caller's options stay untouched. The module
  // path is not in the list and keeps its given form.
  for (std::string* name : {&o.index_in, &o.base_data, &o.root, &o.prefix, &o.index_out,
                            &o.data_out}) {
    *name = AsOpenedByLibrary(*name);
  }
  return o;
}

int RefuseRebuild(const std::string& line) {
  PrintError("rebuild: " + line);
  return kExitFailed;
}

int CheckBaseDataSize(const RebuildOptions& o, uint64_t base_size) {
  // The limit itself is refused: 4294967294 bytes is the largest size that passes. Only the start
  // offset is judged here, not where the new bytes will end.
  if (base_size < 0xFFFFFFFFu) return kExitOk;
  return RefuseRebuild("BASE_DATA '" + o.base_data + "' is " + std::to_string(base_size) +
                       " bytes (" + HumanBytes(base_size) +
                       "); its size is the 32-bit offset of the new bytes, so it must be "
                       "smaller than 4294967295 bytes; compact the pack first; nothing written");
}

int CheckOutputNames(const RebuildOptions& o) {
  for (const std::string* out : {&o.index_out, &o.data_out}) {
    // The role comes from the pointer, not the text, so it is right even when both names are
    // equal.
    const char* role = out == &o.index_out ? "INDEX_OUT" : "DATA_OUT";
    // Both separators: on Windows either ends a folder's name, and elsewhere a '\' has been
    // read as the library reads it already.
    if (!out->empty() && (out->back() == '/' || out->back() == '\\')) {
      return RefuseRebuild(std::string(role) + " '" + *out +
                           "' names a folder, not a file; give the file's name (for example '" +
                           *out + (out == &o.index_out ? "ui.idx" : "ui.dat") +
                           "'); nothing written");
    }
  }
  return kExitOk;
}

int CheckReplacements(const RebuildOptions& o, const PackIndexFile& index,
                      const std::vector<ReplacementPlan>& plan) {
  std::string folder = ReplacementFolder(o.root, o.prefix);
  // The new index or data file would take the place of a translator's file there, or grow one.
  for (const std::string* out : {&o.index_out, &o.data_out}) {
    if (SameFileName(PathText(FilePath(ResolvedPath(*out)).parent_path()), folder)) {
      return RefuseRebuild(std::string(out == &o.index_out ? "INDEX_OUT" : "DATA_OUT") + " '" +
                           *out + "' lies in the replacement folder '" + folder +
                           "', among the translators' files; write the pack elsewhere");
    }
  }

  // Nor may an output be a translator's file under another name: a hard link, a bind mount.
  // One file has one size, so only the files of the output's size are asked who they are.
  for (const std::string* out : {&o.index_out, &o.data_out}) {
    FileIdentity out_id;
    if (!GetFileIdentity(*out, &out_id)) continue;  // a new file is nobody's yet
    std::error_code ec;
    uint64_t out_size = fs::file_size(FilePath(*out), ec);
    if (ec) continue;  // no regular file: not a translation either
    for (size_t i = 0; i < plan.size(); ++i) {
      FileIdentity id;
      if (!plan[i].present || plan[i].size != out_size || !GetFileIdentity(plan[i].file, &id) ||
          !(id == out_id)) {
        continue;
      }
      return RefuseRebuild(std::string(out == &o.index_out ? "INDEX_OUT" : "DATA_OUT") + " '" +
                           *out + "' is the file '" + plan[i].file + "' that entry " +
                           std::to_string(i) + " reads, under a second name (a hard link or "
                           "a mount): the rebuild would write into a translator's file; write "
                           "the pack elsewhere; nothing written");
    }
  }

  // A name an entry reads that the tool cannot read stops the rebuild, whatever --ignore-unread
  // says: the library would skip it, and the entry keep its old resource unseen.
  std::string error;
  std::vector<std::string> unread;
  std::vector<uint32_t> unreadable;
  if (!FindUnreadReplacements(index.entries, plan, o.root, o.prefix, &unread, &error,
                              &unreadable)) {
    return RefuseRebuild(error);
  }
  if (unreadable.size() == 1) {
    uint32_t i = unreadable[0];
    return RefuseRebuild("cannot read '" + plan[i].file + "': " + Unreadable(plan[i].file) +
                         "; entry " + std::to_string(i) + " reads it: make it readable, or move "
                         "it out of '" + folder + "' for the entry to keep its resource; "
                         "nothing written");
  }
  if (!unreadable.empty()) {
    std::vector<std::string> lines;
    for (uint32_t i : unreadable) {
      lines.push_back("cannot read '" + plan[i].file + "': " + Unreadable(plan[i].file) +
                      " (entry " + std::to_string(i) + ")");
    }
    PrintError("rebuild: " + std::to_string(unreadable.size()) + " files in '" + folder +
               "' that entries read cannot be read: make them readable, or move them out for "
               "the entries to keep their resources; nothing written:");
    PrintErrorList(lines);
    return kExitFailed;
  }
  if (!o.ignore_unread && !unread.empty()) {
    bool one = unread.size() == 1;
    PrintError("rebuild: " + std::to_string(unread.size()) + (one ? " file" : " files") +
               " in '" + folder + (one ? "' looks" : "' look") +
               " meant for this pack but no entry reads " + (one ? "it" : "them") +
               "; rename " + (one ? "it" : "them") + ", or give --ignore-unread to rebuild "
               "without " + (one ? "it" : "them") + ":");
    PrintErrorList(unread);
    return kExitFailed;
  }
  auto present = std::find_if(plan.begin(), plan.end(),
                              [](const ReplacementPlan& p) { return p.present; });
  if (present == plan.end()) {
    std::string like;
    bool lzo_shown = false, raw_shown = false;
    for (size_t i = 0; i < plan.size(); ++i) {
      bool raw = IsRawResource(index.entries[i].size_flags);
      if (raw ? raw_shown : lzo_shown) continue;
      (raw ? raw_shown : lzo_shown) = true;
      like += (like.empty() ? "'" : ", '") + PathText(FilePath(plan[i].file).filename()) + "'";
    }
    return RefuseRebuild("nothing to rebuild: no entry of '" + o.index_in +
                         "' has a replacement file in '" + folder + "'" +
                         (like.empty() ? std::string(" (the index has no entries)")
                                       : " (expected names like " + like + ")"));
  }
  for (size_t i = 0; i < plan.size(); ++i) {
    if (plan[i].present && plan[i].size > kMaxResourceSize) {
      return RefuseRebuild("entry " + std::to_string(i) + " ('" + plan[i].file +
                           "'): the replacement file is " + std::to_string(plan[i].size) +
                           " bytes (" + HumanBytes(plan[i].size) + "); a resource holds at most " +
                           std::to_string(kMaxResourceSize) + " bytes; nothing was written");
    }
  }
  return kExitOk;
}

int CheckRecords(const RebuildOptions& o, const PackIndexFile& index,
                 const std::vector<ReplacementPlan>& plan, uint64_t base_size) {
  // With every entry replaced nothing of BASE_DATA's records reaches the new pack: the index
  // may be a fresh one over an empty data file.
  if (KeptCount(plan) == 0) return kExitOk;
  // Otherwise the index must describe BASE_DATA, every record of it, the replaced ones too. A raw
  // record's bytes carry no check of their own: what shows that a kept one belongs to BASE_DATA
  // is the LZO streams of the same index, so with a raw record kept every LZO stream is
  // expanded, the replaced ones too. Without one, a replaced stream that does not expand is
  // damage its replacement mends, and every kept record is checked on its own.
  std::vector<size_t> kept_raw;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (!plan[i].present && IsRawResource(index.entries[i].size_flags)) kept_raw.push_back(i);
  }
  PackDataFile base;
  bool opened = false;
  std::string error;
  std::vector<std::string> wrong;
  bool streams_only = true;  // every record that does not fit is a replaced LZO one
  for (size_t i = 0; i < plan.size(); ++i) {
    const PackIndexEntry& entry = index.entries[i];
    bool raw = IsRawResource(entry.size_flags);
    std::string which = "entry " + std::to_string(i) + " (" + ResourceKind(entry.size_flags) +
                        (plan[i].present ? ", replaced): " : ", kept): ");
    uint64_t offset = DataOffset(entry), stored = StoredSize(entry);
    if (offset > base_size || stored > base_size - offset) {
      // Even a replaced record came with its index, which describes BASE_DATA whole.
      wrong.push_back(which + "its range " + std::to_string(offset) + "+" +
                      std::to_string(stored) + " lies outside the data file (" +
                      std::to_string(base_size) + " bytes)");
      streams_only = false;
      continue;
    }
    if (raw || (plan[i].present && kept_raw.empty())) continue;
    if (!opened && !OpenPackData(o.base_data, &base, &error)) return RefuseRebuild(error);
    opened = true;
    Resource resource;
    std::string problem;
    if (!ReadResource(base, entry, &resource, &problem)) {
      wrong.push_back(which + problem);
      if (!plan[i].present) streams_only = false;
    }
  }
  if (wrong.empty()) return kExitOk;
  bool one = wrong.size() == 1;
  bool one_raw = kept_raw.size() == 1;
  std::string raw_kept =
      !streams_only ? std::string()
                    : "; the raw " + EntryList(kept_raw, false) + " it keeps would read whatever "
                      "lies at " + (one_raw ? "its record, which nothing shows to be its own"
                                            : "their records, which nothing shows to be theirs") +
                      " (if the data file is damaged there instead, give " +
                      (one_raw ? "that raw entry a replacement file" : "those raw entries "
                                                                       "replacement files") +
                      " too)";
  PrintError("rebuild: " + std::to_string(wrong.size()) + (one ? " record" : " records") +
             " of '" + o.index_in + "' " + (one ? "does" : "do") + " not fit BASE_DATA '" +
             o.base_data + "': '" + o.index_in +
             "' does not describe this data file (an index of another round, or a compacted "
             "data file?)" + raw_kept + "; give the index that belongs to it; nothing written:");
  PrintErrorList(wrong);
  return kExitFailed;
}

int CheckDataOutHoldsKept(const RebuildOptions& o, const std::vector<ReplacementPlan>& plan,
                          uint64_t base_size, bool data_out_exists, uint64_t data_out_size) {
  size_t kept = KeptCount(plan);
  // A kept record carries its old offset into the new index, so DATA_OUT must already reach as far
  // as BASE_DATA. Only sizes are compared, not contents: with 1000 bytes of base data, a DATA_OUT
  // of 600 is refused, and a new file counts as 0.
  if (kept == 0 || data_out_size >= base_size || SameFileName(o.base_data, o.data_out)) {
    return kExitOk;
  }
  return RefuseRebuild(
      "'" + o.data_out + "' " +
      (data_out_exists ? "holds " + std::to_string(data_out_size) + " bytes"
                       : std::string("is a new file")) +
      ", but " + std::to_string(kept) + (kept == 1 ? " entry" : " entries") +
      " without a replacement file " + (kept == 1 ? "keeps its" : "keep their") +
      " bytes in BASE_DATA '" + o.base_data + "' (" + std::to_string(base_size) +
      " bytes); start DATA_OUT as a copy of BASE_DATA, or name one file for both");
}

int CheckDataOutFitsBase(const RebuildOptions& o, uint64_t base_size, uint64_t data_out_size) {
  // Together with CheckDataOutHoldsKept this requires equal sizes when entries are kept and the
  // files differ; without kept entries a shorter DATA_OUT is fine. With 1000 bytes of base data
  // and 1200 in DATA_OUT, bytes 1000 to 1199 would be lost.
  if (data_out_size <= base_size) return kExitOk;
  return RefuseRebuild("'" + o.data_out + "' (" + std::to_string(data_out_size) +
                       " bytes) is larger than BASE_DATA '" + o.base_data + "' (" +
                       std::to_string(base_size) + " bytes): the rebuild would write over its "
                       "bytes from offset " + std::to_string(base_size) +
                       " on; name one file for both, or start DATA_OUT as a copy of BASE_DATA");
}

std::string EntryList(const std::vector<size_t>& entries, bool all) {
  constexpr size_t kShown = 10;
  if (entries.empty()) return "";
  // Twelve entries without `all` give the first ten, then " and 2 more".
  size_t shown = all ? entries.size() : std::min(entries.size(), kShown);
  std::string text = entries.size() == 1 ? "entry " : "entries ";
  for (size_t k = 0; k < shown; ++k) text += (k == 0 ? "" : ", ") + std::to_string(entries[k]);
  if (shown < entries.size()) {
    text += " and " + std::to_string(entries.size() - shown) + " more (--list names them all)";
  }
  return text;
}

int PrintDryRun(const RebuildOptions& o, const PackIndexFile& index,
                const std::vector<ReplacementPlan>& plan, uint64_t base_size) {
  std::vector<size_t> kept;
  uint64_t bytes = 0;
  for (size_t i = 0; i < plan.size(); ++i) {
    std::cout << "entry " << i << ": " << ResourceKind(index.entries[i].size_flags) << ", ";
    if (plan[i].present) {
      std::cout << "reads '" << plan[i].file << "' (" << plan[i].size << " bytes)\n";
      // Sums the replacement files as they lie on disk, before any LZO compression, so the total
      // is not the growth of the data file.
      bytes += plan[i].size;
    } else {
      std::cout << "keeps its record (no '" << plan[i].file << "')\n";
      kept.push_back(i);
    }
  }
  size_t replaced = plan.size() - kept.size();
  std::cout << "dry run: " << replaced << " of " << plan.size()
            << " entries would be replaced from " << bytes << " bytes of replacement files ("
            << HumanBytes(bytes) << "), written to " << o.data_out << " from offset "
            << base_size << " on; new index " << o.index_out << "\n"
            << "  kept:       " << kept.size() << " (no replacement file)"
            << (kept.empty() ? "" : ": " + EntryList(kept, o.list)) << "\n"
            << "dry run: nothing written" << std::endl;
  return kExitOk;
}
