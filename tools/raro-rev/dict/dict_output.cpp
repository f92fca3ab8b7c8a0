#include "raro-rev/dict/DictOutput.h"

#include <filesystem>
#include <system_error>

#include "dict/BinaryFormat.h"
#include "dict/TextFormat.h"
#include "raro-rev/dict/BinaryDictWriter.h"
#include "raro-rev/system/OutputChecks.h"
#include "raro-rev/system/ToolFiles.h"
#include "raro-rev/system/ToolSystem.h"

namespace fs = std::filesystem;

namespace {

// Whether the backup of an in-place edit may take the name `backup`: nothing there, a regular
// file or a link of any kind (which is replaced). False with *error for a folder, a device or a
// pipe.
bool CheckBackupPath(const std::string& backup, std::string* error) {
  std::error_code ec;
  fs::file_status link = fs::symlink_status(FilePath(backup), ec);
  if (!NamesDevice(backup) &&
      (!fs::exists(link) || fs::is_regular_file(link) || fs::is_symlink(link))) {
    return true;
  }
  *error = "'" + backup + "', where the file as it was would be kept, is " +
           (fs::is_directory(link) ? "a folder" : "not a regular file") + "; move '" + backup +
           "' away, or use --out NEW; nothing changed";
  return false;
}

// The dictionary as the file `path` holds it, compared with `dict`.
bool SameAsWritten(const VPHStringDict& dict, const std::string& path, std::string* error) {
  VPHStringDict check;
  DictFormat format;
  std::string difference;
  if (!LoadDict(path, &check, &format, &difference) || !SameEntries(dict, check, &difference)) {
    *error = "the written file does not load back as the same entries (" + difference +
             "; does a text hold a keyword of the format?); nothing written";
    return false;
  }
  return true;
}

// The bytes of the blocks a text save of `dict` writes (its header and trailer add a hundred):
// each block's bound less the room for numbers of more than 8 digits, which no dictionary a save
// can write (4 GiB at most) reaches.
uint64_t TextBlockBytes(const VPHStringDict& dict) {
  uint64_t bytes = 0;
  const uint32_t n = dict.entries != nullptr ? dict.count : 0;
  for (uint32_t i = 0; i < n; ++i) bytes += TXTBlockBound(dict.entries[i]) - 2;
  return bytes;
}

// The size of the file that a write of `dict` in `format` makes, known before anything is
// written: a text save's header line (75 bytes), its blocks and its trailer (25), or the binary
// header, records and texts with their NULs.
uint64_t DictFileBytes(const VPHStringDict& dict, DictFormat format) {
  const uint32_t n = dict.entries != nullptr ? dict.count : 0;
  if (format == DictFormat::kText) return 75 + TextBlockBytes(dict) + 25;
  uint64_t bytes = kBINHeaderBytes + static_cast<uint64_t>(kBINRecordBytes) * n;
  for (uint32_t i = 0; i < n; ++i) {
    const DictEntry& e = dict.entries[i];
    bytes += uint64_t{e.eng_len} + e.chi_len + e.remark_len + 3;
  }
  return bytes;
}

// Refuses a dictionary whose file no load would take, before a file is made for it.
bool FitsOneFile(const VPHStringDict& dict, DictFormat format, std::string* error) {
  return DictSizeFitsOneFile(format, DictFileBytes(dict, format),
                             dict.entries != nullptr ? dict.count : 0, error);
}

// Why the pending file could not take `needed` bytes, in the words of the file the user named:
// the part written is dropped first, so that the room left is what the disk has.
std::string PendingWriteFailure(const PendingFile& pending, uint64_t needed) {
  std::error_code ec;
  fs::resize_file(FilePath(pending.temporary), 0, ec);
  return "cannot write '" + pending.target + "': " + WriteFailureReason(pending.target, needed) +
         "; nothing written";
}

// Writes and checks `dict` in the pending file.
bool FillPendingFile(VPHStringDict& dict, DictFormat format, const PendingFile& pending,
                     uint32_t* reordered, std::string* error) {
  *reordered = 0;
  std::string name;
  if (!LibraryDictName(pending.temporary, &name, error)) return false;
  if (format == DictFormat::kText) {
    // The pending file is new and empty, so the save's appends make the whole file.
    int32_t written = dict.SaveToTXTFileA(name.c_str());
    uint64_t size = 0;
    std::string ignored;
    if (written <= 0 || !RegularFileSize(pending.temporary, &size, &ignored) ||
        size != static_cast<uint64_t>(written)) {
      *error = PendingWriteFailure(pending, TextBlockBytes(dict));
      return false;
    }
  } else {
    *reordered = SortEntriesByKey(dict);
    std::string file;
    if (!ComposeBinaryDict(dict, &file, error)) return false;
    if (!FillNewFile(pending.temporary, file, error)) {
      *error = PendingWriteFailure(pending, file.size());
      return false;
    }
  }
  return SameAsWritten(dict, pending.temporary, error);
}

}  // namespace

bool DictSizeFitsOneFile(DictFormat format, uint64_t bytes, size_t entries, std::string* error) {
  if (bytes <= kMaxDictFileBytes) return true;
  *error = std::string("the ") + DictFormatName(format) + " dictionary would be " +
           std::to_string(bytes) + " bytes (" + std::to_string(entries) +
           " entries); a load accepts at most " + std::to_string(kMaxDictFileBytes) +
           " bytes; split the entries into smaller dictionaries; nothing written";
  return false;
}

bool CheckOutputPath(const std::string& path, ExistingOutput existing, std::string* error) {
  if (path.empty()) {
    *error = "the output path is empty; give a file name";
    return false;
  }
  // The library (or gettext) opens every output by its ANSI name.
  std::string name;
  if (!LibraryPath(path, &name, error)) return false;
  if (NamesDevice(path)) {
    *error = "'" + path + "' names a device and is not a regular file; give a file name";
    return false;
  }
  std::error_code ec;
  fs::file_status status = fs::status(FilePath(path), ec);
  fs::file_status link = fs::symlink_status(FilePath(path), ec);
  if (!fs::exists(status) && !fs::exists(link)) return true;
  if (!fs::is_regular_file(status)) {
    *error = "'" + path +
             "' exists and is not a regular file (a folder, a device, a pipe or a "
             "broken link); give a file name";
    return false;
  }
  if (existing == ExistingOutput::kRefuse) {
    *error = "'" + path + "' exists already; give a new file name, or --force to replace it";
    return false;
  }
  return true;
}

bool CheckOutputFor(const std::string& input, const std::string& path, ExistingOutput existing,
                    std::string* error) {
  if (SameFileName(input, path)) {
    *error = "'" + path + "' is the input '" + input + "' itself; give another output file";
    return false;
  }
  return CheckOutputPath(path, existing, error);
}

PendingFile::~PendingFile() {
  if (!temporary.empty()) RemoveTemporary(temporary);
}

bool StartPendingFile(const std::string& path, PendingFile* pending, std::string* error) {
  return FollowOutputLink(path, &pending->target, error) &&
         MakeFoldersFor(pending->target, error) &&
         CreateTemporaryBeside(pending->target, &pending->temporary, error);
}

namespace {

std::vector<std::string> g_committed;

}  // namespace

bool CommitPendingFile(PendingFile* pending, std::string* error) {
  std::string temporary = pending->temporary;
  pending->temporary.clear();
  // A file that is replaced keeps who may read and write it, unless told otherwise.
  if (!MoveIntoPlace(temporary, pending->target, error,
                     pending->keep_permissions ? KeepMode::kReplaced : KeepMode::kAsWritten)) {
    return false;
  }
  g_committed.push_back(pending->target);
  return true;
}

const std::vector<std::string>& FilesCommitted() { return g_committed; }

bool LockOutput(const std::string& path, CommandLocks* locks, std::string* error) {
  // The file it replaces, or the new name, so that two commands onto one output meet.
  if (LockCommandFiles({{path, IfMissing::kLockName}}, locks, error)) return true;
  *error += "; nothing written";
  return false;
}

bool WriteDictFile(VPHStringDict& dict, DictFormat format, const std::string& path,
                   ExistingOutput existing, const CommandLocks& locks, uint32_t* reordered,
                   std::string* error) {
  if (!CheckOutputPath(path, existing, error)) return false;
  PendingFile pending;
  if (!FitsOneFile(dict, format, error) || !StartPendingFile(path, &pending, error) ||
      !FillPendingFile(dict, format, pending, reordered, error)) {
    return false;
  }
  // Something may have taken the name while the file was written.
  return CheckOutputPath(path, existing, error) && StillAsLocked(locks, path, error) &&
         CommitPendingFile(&pending, error);
}

bool ReplaceDictInPlace(VPHStringDict& dict, DictFormat format, const std::string& path,
                        const CommandLocks& locks, uint32_t* reordered, std::string* backup,
                        std::string* error) {
  PendingFile pending;
  if (!FitsOneFile(dict, format, error) || !StartPendingFile(path, &pending, error) ||
      !FillPendingFile(dict, format, pending, reordered, error)) {
    return false;
  }
  if (backup == nullptr) {
    return StillAsLocked(locks, path, error) && CommitPendingFile(&pending, error);
  }
  *backup = pending.target + ".bak";
  return CommitKeepingBackup(&pending, *backup, locks, path, error);
}

bool CommitKeepingBackup(PendingFile* pending, const std::string& backup,
                         const CommandLocks& locks, const std::string& path, std::string* error) {
  if (!CheckBackupPath(backup, error)) return false;
  // The backup takes the name itself: a link that stands there is replaced, never followed, so
  // neither the file it leads to nor the file replaced (when it leads back to it) is touched.
  PendingFile kept;
  kept.target = backup;
  if (!CreateTemporaryBeside(kept.target, &kept.temporary, error)) return false;
  // Copied into the file made for it (a copy call of the system would want to create it).
  std::string bytes, why;
  if (!ReadCappedFile(pending->target, &bytes, &why) ||
      !FillNewFile(kept.temporary, bytes, &why)) {
    *error = "cannot keep a copy of '" + pending->target + "' as '" + backup + "' (" + why +
             "); nothing changed";
    return false;
  }
  // The backup is the file as it was, permissions included.
  std::error_code ec;
  fs::permissions(FilePath(kept.temporary),
                  fs::status(FilePath(pending->target), ec).permissions(), ec);
  kept.keep_permissions = false;
  if (!StillAsLocked(locks, path, error)) return false;
  return CommitPendingFile(&kept, error) && CommitPendingFile(pending, error);
}
