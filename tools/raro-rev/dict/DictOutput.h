// How the dict commands write their files: never in place, never over something that is not a
// regular file, and never leaving a half-written file behind.
//
// Every output is first written under a unique name of its own in the target's folder
// (CreateTemporaryBeside: "TARGET.raro-rev-tmp-PID-1f0c9a2b", created new, so nothing that
// stands there is ever replaced or removed), checked, and only then renamed to the target. A failure at any step removes that file
// and leaves the target as it was.
#pragma once

#include <cstdint>
#include <string>

#include "raro_rev/VPHStringDict.h"
#include "raro-rev/dict/DictFiles.h"
#include "raro-rev/system/FileLocks.h"

// What may stand at an output path already.
enum class ExistingOutput {
  kRefuse,   // nothing: the user names a new file, or gives --force
  kReplace,  // a regular file, which is replaced
};

// Checks `path` before any work: false with *error (one line that names it and what to do) when
// the ANSI code page cannot hold it (LibraryPath), when it is a folder, a device, a pipe or
// anything else but a regular file, or, for kRefuse, when it exists at all.
bool CheckOutputPath(const std::string& path, ExistingOutput existing, std::string* error);

// Checks `path` as CheckOutputPath does and that it is not the command's `input` (however
// spelled, hard links included): false with *error when it is.
bool CheckOutputFor(const std::string& input, const std::string& path, ExistingOutput existing,
                    std::string* error);

// A file being written under its unique name. Owns that file: the destructor removes it unless
// CommitPendingFile gave it its name.
struct PendingFile {
  std::string target;     // the final name; a link to a regular file is followed
  std::string temporary;  // the unique name, empty when there is no file (none yet, or committed)
  bool keep_permissions = true;  // on commit, take the permissions of the file it replaces
  PendingFile() = default;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  ~PendingFile();
};

// Creates the folders that lead to `path` and a new, empty file with a unique name beside it.
// True with *pending set; false with *error.
bool StartPendingFile(const std::string& path, PendingFile* pending, std::string* error);

// Renames the pending file to its target, replacing a regular file there. True on success; false
// with *error, the pending file removed and the target as it was.
bool CommitPendingFile(PendingFile* pending, std::string* error);

// The files the command gave their names so far (CommitPendingFile), in order.
const std::vector<std::string>& FilesCommitted();

// Whether a dictionary file of `bytes` bytes (`entries` entries) in `format` is one a load takes:
// false with *error, which says so and what to do, when it is larger.
bool DictSizeFitsOneFile(DictFormat format, uint64_t bytes, size_t entries, std::string* error);

// Writes `dict` to `path` in `format`, refused before anything is written when its file would be
// larger than a load takes (DictSizeFitsOneFile): a text save, or the binary file with the entries sorted
// by key first (*reordered: how many stood out of order; 0 for text). The written file is loaded
// back and compared entry by entry before it takes its name. `locks` hold `path` (the command
// takes its output's lock as it starts, so that a second command onto it is refused at once),
// and a file it replaces must still be as it was then. True on success; false with *error and
// nothing written.
bool WriteDictFile(VPHStringDict& dict, DictFormat format, const std::string& path,
                   ExistingOutput existing, const CommandLocks& locks, uint32_t* reordered,
                   std::string* error);

// Takes the lock of the output `path` into `locks` (the file it replaces, or the new name):
// false with *error, which says nothing is written.
bool LockOutput(const std::string& path, CommandLocks* locks, std::string* error);

// As WriteDictFile over the existing dictionary `path`, which `locks` hold since before it was
// read and which must still be the file as it was then (StillAsLocked), keeping the file under
// *backup (path + ".bak"; an older backup of that name, or a link of that name, is replaced
// itself: a link is never followed; a folder, device or pipe there is refused). Nothing changes
// at `path` until the new file is written and checked. With `backup` null, no copy is kept (the
// caller has the file as it was elsewhere: git's merge driver). True on success; false with
// *error.
bool ReplaceDictInPlace(VPHStringDict& dict, DictFormat format, const std::string& path,
                        const CommandLocks& locks, uint32_t* reordered, std::string* backup,
                        std::string* error);

// Commits *pending (a new version of the file `path`, which `locks` hold since before it was
// read) over `path`, keeping the file as it was under `backup` as ReplaceDictInPlace keeps its
// ".bak". True on success; false with *error.
bool CommitKeepingBackup(PendingFile* pending, const std::string& backup,
                         const CommandLocks& locks, const std::string& path, std::string* error);
