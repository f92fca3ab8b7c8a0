#include "raro-rev/system/FileLocks.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <tuple>

#include "raro-rev/system/InFlight.h"
#include "raro-rev/system/OutputChecks.h"
#include "raro-rev/system/ToolFiles.h"

namespace fs = std::filesystem;

namespace {

// How often the locks are taken again when a name was given to another file meanwhile.
constexpr int kAttempts = 8;

bool Before(const FileIdentity& a, const FileIdentity& b) {
  return std::tie(a.volume, a.file) < std::tie(b.volume, b.file);
}

// The folder that holds `path`, absolute where it can be, as a name the system opens.
std::string AbsoluteFolderOf(const std::string& path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(FilePath(path), ec);
  return PathText(ec ? FilePath(path).parent_path() : absolute.parent_path());
}

// One thing to lock: a requested file, or the name of a missing one.
struct Target {
  FileIdentity id;   // of the file; of the folder for a name
  std::string path;  // the file locked, or the name
  size_t request;    // the first request it stands for
  bool name = false;
};

bool SameTarget(const Target& a, const Target& b) {
  if (a.name != b.name || !(a.id == b.id)) return false;
  return !a.name || FileNamesEqual(PathText(FilePath(a.path).filename()),
                                   PathText(FilePath(b.path).filename()));
}

void ReleaseAll(CommandLocks* locks) {
  for (FileLock& lock : locks->locks) {
    // Off the interrupt's list first: once the lock file is gone its name may be another's.
    if (!lock.lock_file.empty()) ForgetLockFile(lock.lock_file);
    ReleaseFileLock(&lock);
  }
  locks->locks.clear();
}

// Removes the files made by the lock, where their names still lead to them.
void RemoveCreated(CommandLocks* locks) {
  for (LockedFile& file : locks->files) {
    FileStamp now;
    if (file.created && GetFileStamp(file.path, &now) && now.id == file.stamp.id) {
      std::error_code ec;
      fs::remove(FilePath(file.path), ec);
    }
    file.created = false;
  }
}

enum class Attempt { kLocked, kAgain, kFailed };

// One try at all the locks; kAgain when a name led elsewhere by the time its lock was held.
Attempt LockOnce(const std::vector<LockRequest>& requests, CommandLocks* locks,
                 std::string* error) {
  std::vector<Target> targets;
  for (size_t i = 0; i < requests.size(); ++i) {
    const LockRequest& request = requests[i];
    LockedFile& file = locks->files[i];
    file.path = request.path;
    Target target{FileIdentity(), request.path, i};
    if (GetFileIdentity(request.path, &target.id)) {
      file.existed = true;
    } else {
      file.existed = false;
      if (!MakeFoldersFor(request.path, error)) return Attempt::kFailed;
      if (request.if_missing == IfMissing::kCreateEmpty) {
        // Only if nothing took the name meanwhile; else the next try locks what is there.
        std::string taken;
        if (!CreateNewFile(request.path, &taken)) {
          FileIdentity there;
          if (GetFileIdentity(request.path, &there)) return Attempt::kAgain;
          *error = taken;
          return Attempt::kFailed;
        }
        file.created = file.existed = true;
        if (!GetFileIdentity(request.path, &target.id)) return Attempt::kAgain;
        file.stamp.id = target.id;
      } else {
        target.name = true;
        if (!GetFileIdentity(AbsoluteFolderOf(request.path), &target.id)) {
          *error = "cannot lock '" + request.path + "': its folder cannot be found";
          return Attempt::kFailed;
        }
      }
    }
    targets.push_back(target);
  }
  std::stable_sort(targets.begin(), targets.end(), [](const Target& a, const Target& b) {
    if (a.name != b.name) return a.name < b.name;
    if (!(a.id == b.id)) return Before(a.id, b.id);
    return a.name && a.path < b.path;  // the same name twice side by side
  });
  for (size_t t = 0; t < targets.size(); ++t) {
    if (t > 0 && SameTarget(targets[t], targets[t - 1])) continue;  // one lock for each
    const Target& target = targets[t];
    FileLock lock;
    LockResult result = target.name
                            ? TryLockName(target.path, NameLockFile(target.path), &lock, error)
                            : TryLockFile(target.path, &lock, error);
    switch (result) {
      case LockResult::kLocked:
        break;
      case LockResult::kHeldElsewhere: {
        const LockRequest& request = requests[target.request];
        *error = "another raro-rev command is writing " +
                 (request.shown.empty() ? "'" + request.path + "'" : request.shown) +
                 " (run this one again when it has finished)";
        return Attempt::kFailed;
      }
      case LockResult::kFailed:
        return Attempt::kFailed;
    }
    locks->locks.push_back(lock);
    if (!lock.lock_file.empty()) TrackLockFile(lock.lock_file);
    if (!target.name && !(lock.id == target.id)) return Attempt::kAgain;
  }
  // Under the locks: every name still leads where it did, and what is there is stamped now.
  for (LockedFile& file : locks->files) {
    FileStamp now;
    bool there = GetFileStamp(file.path, &now);
    if (there != file.existed || (there && file.created && !(now.id == file.stamp.id))) {
      return Attempt::kAgain;
    }
    if (!there) continue;
    bool held = std::any_of(locks->locks.begin(), locks->locks.end(),
                            [&](const FileLock& lock) { return lock.id == now.id; });
    if (!held) return Attempt::kAgain;
    file.stamp = now;
  }
  return Attempt::kLocked;
}

}  // namespace

std::string NameLockFile(const std::string& path) {
  fs::path name = FilePath(path);
  return PathText(FilePath(AbsoluteFolderOf(path)) /
                  FilePath("." + PathText(name.filename()) + ".raro-rev-lock"));
}

CommandLocks::~CommandLocks() {
  if (std::uncaught_exceptions() > exceptions_before) UndoInFlight();
  RemoveCreated(this);
  ReleaseAll(this);
}

void KeepCreatedFiles(CommandLocks* locks) {
  for (LockedFile& file : locks->files) file.created = false;
}

bool LockCommandFiles(const std::vector<LockRequest>& requests, CommandLocks* held,
                      std::string* error) {
  // Taken apart from what the command holds already, and added to it once all are taken: a
  // failure releases these alone.
  CommandLocks more;
  CommandLocks* locks = &more;
  locks->files.assign(requests.size(), LockedFile());
  // A file made by one try stays marked as the command's own in the next (LockOnce never
  // clears `created`), so that a failure removes it.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    Attempt result = LockOnce(requests, locks, error);
    if (result == Attempt::kLocked) {
      held->locks.insert(held->locks.end(), more.locks.begin(), more.locks.end());
      held->files.insert(held->files.end(), more.files.begin(), more.files.end());
      more.locks.clear();
      more.files.clear();
      return true;
    }
    ReleaseAll(locks);
    if (result == Attempt::kFailed) {
      RemoveCreated(locks);
      return false;
    }
  }
  RemoveCreated(locks);
  *error = "cannot lock '" + (requests.empty() ? std::string() : requests.front().path) +
           "' and the rest: their names keep being given to other files";
  return false;
}

const LockedFile* FindLockedFile(const CommandLocks& locks, const std::string& path) {
  for (const LockedFile& file : locks.files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

bool StillAsLocked(const CommandLocks& locks, const std::string& path, std::string* error) {
  const LockedFile* file = FindLockedFile(locks, path);
  FileStamp now;
  bool there = GetFileStamp(path, &now);
  if (file != nullptr && there == file->existed && (!there || now == file->stamp)) return true;
  *error = "'" + path + "' was " +
           (file != nullptr && !file->existed ? std::string("made")
            : there                            ? std::string("replaced or written")
                                               : std::string("removed")) +
           " by another program while this command ran (run this one again)";
  return false;
}

bool StillAsRead(const std::string& path, const FileStamp& read, std::string* error) {
  FileStamp now;
  if (GetFileStamp(path, &now) && now == read) return true;
  *error = "'" + path + "' was replaced or written by another program after this command read "
           "it (run this one again)";
  return false;
}
