// raro-rev extract: every resource of a pack into the replacement file the rebuild would read.
// Files that are there already are a translator's work until told otherwise: none is replaced
// unless --force, which keeps each one that differs from the pack as NAME.bak, and with
// --skip-existing only the missing ones are written. Each file is written whole under a name of
// its own and then renamed, so a failed or killed run never leaves an empty or cut file under a
// name the rebuild reads; a name held by a link, a FIFO, a socket, a device or a folder is
// refused before anything is written, whatever the options.
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "raro-rev/Commands.h"
#include "raro-rev/pack/PackFiles.h"
#include "raro-rev/system/ProgressDisplay.h"
#include "raro-rev/pack/ReplacementFolder.h"
#include "raro-rev/pack/ReplacementSafety.h"
#include "raro-rev/system/DiskWrites.h"
#include "raro-rev/system/InFlight.h"
#include "raro-rev/system/FileLocks.h"
#include "raro-rev/system/ToolFiles.h"
#include "raro-rev/system/ToolSystem.h"

namespace fs = std::filesystem;

namespace {

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(FilePath(path), ec));
}

// True when nothing has the name `path` (a link, even one that leads nowhere, has it), asked with
// one status call: the common case of a new file, which needs no closer look.
bool NameIsFree(const std::string& path) {
  std::error_code ec;
  return fs::symlink_status(FilePath(path), ec).type() == fs::file_type::not_found &&
         !NamesDevice(path);
}

}  // namespace

int RunExtract(const ExtractOptions& o) {
  if (o.root.empty()) {
    PrintError("extract: ROOT is empty; give the folder to hold CHS/ ('.' for this folder)");
    return kExitFailed;
  }
  if (std::string problem = PrefixProblem(o.prefix); !problem.empty()) {
    PrintError("extract: " + problem + "; nothing was written");
    return kExitFailed;
  }
  std::string folder = ReplacementFolder(o.root, o.prefix);
  for (const std::string& must_be_folder : {o.root, folder}) {
    std::error_code ec;
    fs::file_status status = fs::status(FilePath(must_be_folder), ec);
    if (fs::exists(status) && !fs::is_directory(status)) {
      PrintError("extract: '" + must_be_folder + "' is no folder; give a ROOT whose CHS/ can " +
                 "hold the replacement files");
      return kExitFailed;
    }
  }
  PackIndexFile index;
  PackDataFile data;
  std::string error;
  if (!LoadPackIndex(o.index, &index, &error)) {
    PrintError("extract: " + error);
    return kExitFailed;
  }
  bool all = true;
  if (index.entries.size() < index.header.entry_count) {
    PrintError("extract: " + error + "; extracting the records it holds");
    all = false;
  }
  if (!OpenPackData(o.data, &data, &error)) {
    PrintError("extract: " + error);
    return kExitFailed;
  }

  // --only in ascending order, each entry once; one past the records is refused up front.
  std::vector<uint32_t> wanted = o.only;
  std::sort(wanted.begin(), wanted.end());
  wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
  if (!wanted.empty() && wanted.back() >= index.entries.size()) {
    PrintError("extract: --only names entry " + std::to_string(wanted.back()) + ", but '" +
               o.index + "' holds " + std::to_string(index.entries.size()) +
               " records; nothing was written");
    return kExitFailed;
  }
  if (o.only.empty()) {
    for (uint32_t i = 0; i < index.entries.size(); ++i) wanted.push_back(i);
  }
  FileIdentity input_ids[2];
  bool has_input_id[2] = {GetFileIdentity(ResolvedPath(o.index), &input_ids[0]),
                          GetFileIdentity(ResolvedPath(o.data), &input_ids[1])};
  // Not even --force writes over the pack being read, or keeps a backup over it: true with
  // *line when `name` is INDEX or DATA, `what` saying what extract would do there.
  auto is_input = [&](uint32_t entry, const std::string& what, const std::string& name,
                      std::string* line) {
    FileIdentity id;
    if (!GetFileIdentity(ResolvedPath(name), &id)) return false;
    for (int input = 0; input < 2; ++input) {
      if (has_input_id[input] && id == input_ids[input]) {
        const std::string which = input == 0 ? "INDEX '" + o.index : "DATA '" + o.data;
        *line = "extract: entry " + std::to_string(entry) + " " + what + " '" + name +
                "', which is " + which + "'; move the pack out of '" + folder +
                "'; nothing was written";
        return true;
      }
    }
    return false;
  };
  // The names it writes, locked as one before any is looked at: every extract of this PREFIX
  // into the folder meets the lock (as a rebuild's new index does), whatever its mode, so that
  // no second run keeps the pack's bytes as NAME.bak over the translation the first one kept.
  const std::string family = PathText(FilePath(folder) / FilePath(LeafName(o.prefix) + "-"));
  CommandLocks locks;
  if (!LockCommandFiles({{family, IfMissing::kLockName, "the files '" + family + "*'"}}, &locks,
                        &error)) {
    PrintError("extract: " + error + "; nothing was written");
    return kExitFailed;
  }
  std::vector<std::string> names(wanted.size());
  std::vector<bool> existed(wanted.size(), false);
  std::vector<std::string> existing, unwritable;
  for (size_t k = 0; k < wanted.size(); ++k) {
    names[k] = ReplacementFileName(o.root, o.prefix, wanted[k], index.entries[wanted[k]].size_flags);
    if (NameIsFree(names[k])) continue;
    std::string kind = UnwritableNameKind(names[k]);
    if (!kind.empty()) {
      unwritable.push_back("'" + names[k] + "': " + kind);
      continue;
    }
    if (!Exists(names[k])) continue;
    existed[k] = true;
    existing.push_back("'" + names[k] + "'");
    std::string line;
    if (is_input(wanted[k], "would be written to", names[k], &line)) {
      PrintError(line);
      return kExitFailed;
    }
    if (!o.force) continue;
    const std::string backup = BackupName(names[k]);
    kind = UnwritableNameKind(backup);
    if (!kind.empty()) {
      unwritable.push_back("'" + backup + "': " + kind + ", where --force would keep '" +
                           names[k] + "'");
    } else if (is_input(wanted[k], "would have its file kept as", backup, &line)) {
      PrintError(line);
      return kExitFailed;
    }
  }
  if (!unwritable.empty()) {
    PrintError("extract: " + std::to_string(unwritable.size()) +
               (unwritable.size() == 1 ? " name" : " names") + " to write in '" + folder +
               "' " + (unwritable.size() == 1 ? "holds" : "hold") +
               " no regular file; nothing was written (neither --force nor --skip-existing "
               "writes there). Remove or rename them:");
    PrintErrorList(unwritable, 10);
    return kExitFailed;
  }
  if (!existing.empty() && !o.force && !o.skip_existing) {
    PrintError("extract: " + std::to_string(existing.size()) + " of the " +
               std::to_string(wanted.size()) + " files to write are in '" + folder +
               "' already; nothing was written. Give --skip-existing to write only the missing "
               "ones, or --force to replace them (each that differs from the pack is kept as "
               "NAME.bak):");
    PrintErrorList(existing, 5);
    return kExitFailed;
  }
  {
    std::error_code ec;
    fs::create_directories(FilePath(folder), ec);
    if (ec) {
      PrintError("extract: cannot create the folder '" + folder + "': " + ec.message() +
                 "; nothing was written");
      return kExitFailed;
    }
  }

  std::vector<uint64_t> entry_bytes;
  for (uint32_t i : wanted) entry_bytes.push_back(StoredSize(index.entries[i]));
  ProgressDisplay display;
  StartProgress(&display, std::move(entry_bytes), IsTerminal(2), "extract", kQuietSeconds);
  auto report = [&](const std::string& line) {
    ClearProgressBar(&display);
    PrintError(line);
  };

  uint32_t written = 0, skipped = 0, kept = 0, backed_up = 0;
  // The durability in batches: every file of a batch is written under a name of its own, then
  // all of them go to the disk in one flush of the volume (where the system has one; else each
  // is flushed as it is written, on the handle that wrote it), then each takes its name; the
  // folder is flushed once at the end. No name ever holds a file whose bytes may not be on the
  // disk, as with a flush and a folder flush a file, at a fraction of the calls.
  const bool flush_each = !VolumeFlushAvailable();
  struct Written {
    size_t k;
    std::string temporary;
    bool keep_old;
  };
  std::vector<Written> batch;
  std::set<std::string> renamed_in;  // the folders to flush once at the end
  uint32_t renamed = 0;               // files that took their names
  auto give_names = [&] {
    if (batch.empty()) return;
    std::string why;
    if (!flush_each && !FlushVolumeOf(FolderOf(names[batch.front().k]), &why)) {
      for (const Written& w : batch) RemoveTemporary(w.temporary);
      report("extract: " + (why.empty() ? "cannot write the files to the disk" : why) +
             "; entries " + std::to_string(wanted[batch.front().k]) + " to " +
             std::to_string(wanted[batch.back().k]) + " (" + std::to_string(batch.size()) +
             (batch.size() == 1 ? " file" : " files") +
             ") were not written, and the files of their names were left as they were");
      skipped += static_cast<uint32_t>(batch.size());
      batch.clear();
      return;
    }
    // The translations that are replaced keep their second names first, and those names are
    // on the disk before any new file takes a translation's name: a power cut between the two
    // leaves the translation under one name or the other.
    std::vector<bool> ready(batch.size(), false);
    std::set<std::string> backed_up_in;
    for (size_t b = 0; b < batch.size(); ++b) {
      const Written& w = batch[b];
      const size_t k = w.k;
      const std::string entry = "extract: entry " + std::to_string(wanted[k]) + ": ";
      // Something may have taken the name while the file was written.
      const bool still_free = !existed[k] && NameIsFree(names[k]);
      std::string kind = still_free ? "" : UnwritableNameKind(names[k]);
      if (!kind.empty() || (!existed[k] && !still_free)) {
        RemoveTemporary(w.temporary);
        report(entry + "'" + names[k] + "' appeared while it was written (" +
               (kind.empty() ? "a file" : kind) + "); it was left as it is");
        ++skipped;
        continue;
      }
      if (w.keep_old && !KeepAsBackup(names[k], &error)) {
        RemoveTemporary(w.temporary);
        report(entry + error + "; '" + names[k] + "' was left as it was");
        ++skipped;
        continue;
      }
      if (w.keep_old) backed_up_in.insert(FolderOf(names[k]));
      ready[b] = true;
    }
    for (const std::string& backups : backed_up_in) {
      std::string ignored;
      FlushFolderToDisk(backups, &ignored);
    }
    // The renames of a batch as one step for an interrupt, which waits for the last of them (a
    // rename and the forgetting of its temporary file must never be cut apart).
    HoldInterrupts();
    for (size_t b = 0; b < batch.size(); ++b) {
      if (!ready[b]) continue;
      const Written& w = batch[b];
      const size_t k = w.k;
      if (!RenameIntoPlace(w.temporary, names[k], &error,
                           w.keep_old ? KeepMode::kReplaced : KeepMode::kAsWritten)) {
        report("extract: entry " + std::to_string(wanted[k]) + ": " + error +
               (w.keep_old ? "; the translation is kept as '" + BackupName(names[k]) + "'"
                           : existed[k] ? "; '" + names[k] + "' was left as it was"
                                        : "; no file was made under its name"));
        ++skipped;
        continue;
      }
      renamed_in.insert(FolderOf(names[k]));
      if (w.keep_old) ++backed_up;
      ++written;
      ++renamed;
    }
    NoteFilesWritten(folder, renamed);
    ResumeInterrupts();
    batch.clear();
  };
  for (size_t k = 0; k < wanted.size(); ++k) {
    uint32_t i = wanted[k];
    if (k > 0) {
      ReportProgress(&display, static_cast<int32_t>(k - 1), static_cast<int32_t>(wanted.size()));
    }
    if (o.skip_existing && Exists(names[k])) {
      ++kept;
      continue;
    }
    const std::string entry = "extract: entry " + std::to_string(i) + ": ";
    const std::string as_it_was = existed[k] ? "; '" + names[k] + "' was left as it was"
                                             : "; no file was made under its name";
    Resource resource;
    std::string problem;
    if (!ReadResource(data, index.entries[i], &resource, &problem)) {
      report(entry + problem + "; skipped");
      ++skipped;
      continue;
    }
    // The translation it replaces, when that differs from the pack.
    bool keep_old = false;
    if (existed[k]) {
      std::string old;
      if (!ReadCappedFile(names[k], &old, &error)) {
        report(entry + error + "; skipped" + as_it_was);
        ++skipped;
        continue;
      }
      if (old == resource.view()) {
        ++written;
        continue;
      }
      keep_old = true;
    }
    std::string temporary;
    if (!WriteNewTemporary(names[k], resource.view(), flush_each, &temporary, &error)) {
      report(entry + error + as_it_was);
      ++skipped;
      continue;
    }
    batch.push_back({k, temporary, keep_old});
    if (batch.size() == kTemporariesAtOnce) give_names();
  }
  give_names();
  // The last step of the commit: an interrupt now waits for the end of the run.
  if (!renamed_in.empty()) HoldInterrupts();
  for (const std::string& renamed : renamed_in) {
    std::string ignored;
    FlushFolderToDisk(renamed, &ignored);
  }
  ReportProgress(&display, static_cast<int32_t>(wanted.size()),
                 static_cast<int32_t>(wanted.size()));
  EndProgress(&display);

  std::cout << "extracted " << written << " of " << wanted.size()
            << (wanted.size() == 1 ? " resource" : " resources") << " into '"
            << folder << "'";
  if (kept > 0) std::cout << "; " << kept << " kept as they were (--skip-existing)";
  if (backed_up > 0) {
    std::cout << "; kept " << backed_up
              << (backed_up == 1 ? " translation" : " translations") << " as NAME.bak";
  }
  if (skipped > 0) std::cout << "; " << skipped << " skipped";
  std::cout << std::endl;
  return all && skipped == 0 ? kExitOk : kExitFailed;
}
