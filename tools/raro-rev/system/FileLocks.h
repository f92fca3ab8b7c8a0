// The locks a command holds over the files it reads and replaces, and the checks that the files
// are still the ones it read before it replaces them.
//
// Every lock of a file goes by its identity (TryLockFile), so that any two names of one file meet
// at one lock; a new output that is no file yet is locked by its name (TryLockName). A command takes all of its locks at once, in the order of the identities, without
// waiting: a second command that meets a held lock stops at once, and two commands never wait
// on each other.
//
// A command renames a new file over the old one, which gives the name another identity: so after
// taking a lock it checks that the name still leads to the file it locked (else it locks again),
// and before it replaces a file it checks that the name still leads to the file as it was.
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "raro-rev/system/ToolSystem.h"

// What to lock when a requested file does not exist yet.
enum class IfMissing {
  kLockName,     // a file that takes its name by a rename: that name (NameLockFile), so that
                 // commands onto other names of the folder run beside it
  kCreateEmpty,  // a file written in place: made empty here, then locked itself
};

struct LockRequest {
  std::string path;
  IfMissing if_missing;
  // How the line of a held lock names what is being written; "'PATH'" when empty.
  std::string shown;
  LockRequest(std::string path_, IfMissing if_missing_, std::string shown_ = std::string())
      : path(std::move(path_)), if_missing(if_missing_), shown(std::move(shown_)) {}
};

// The lock file of the name `path` where no file is yet: ".NAME.raro-rev-lock" in the folder of
// `path` (hidden, and never taken for a file of a pack's: it begins with no PREFIX). It exists
// while the lock is held; an interrupt removes it with the rest of the command's work.
std::string NameLockFile(const std::string& path);

// One requested file, as it was when locked.
struct LockedFile {
  std::string path;
  bool existed = false;  // the file itself is locked (it was there, or was made here); else
                         // its name
  bool created = false;  // made empty by LockCommandFiles, and removed again unless kept
  FileStamp stamp;       // when locked, of the file itself; unset when its name is locked
};

// The locks of one command, held until it ends. The destructor removes the files the locks made
// (unless KeepCreatedFiles was called), then drops the locks. Left by an exception, it first
// undoes what is in flight (UndoInFlight), so that no other command meets the files before they
// are put back.
struct CommandLocks {
  std::vector<FileLock> locks;    // in the order taken, by identity; one for each file
  std::vector<LockedFile> files;  // one for each request, in the order asked
  int exceptions_before = std::uncaught_exceptions();  // in flight when the locks were made
  CommandLocks() = default;
  CommandLocks(const CommandLocks&) = delete;
  CommandLocks& operator=(const CommandLocks&) = delete;
  ~CommandLocks();
};

// Takes the locks of all `requests` without waiting (creating the folders that lead to a
// missing one), beside those *locks holds already. Two commands meet when they ask for one file
// (by any of its names) or for one name that is no file yet. True with the locks added to
// *locks; false with *error (one line naming the file: another raro-rev command is writing it,
// or why it cannot be locked), none of them held and no file made.
bool LockCommandFiles(const std::vector<LockRequest>& requests, CommandLocks* locks,
                      std::string* error);

// Has the files that LockCommandFiles made stay when the locks go: the command succeeded.
void KeepCreatedFiles(CommandLocks* locks);

// The request of `path` (as it was given), or null when it was not locked.
const LockedFile* FindLockedFile(const CommandLocks& locks, const std::string& path);

// Whether the name `path`, one of the requests, still leads to what was locked: the same file
// with the same size and time of last write, or still nothing for a missing one. Call it under
// the locks, just before replacing `path`. False with *error (one line naming it) otherwise.
bool StillAsLocked(const CommandLocks& locks, const std::string& path, std::string* error);

// Whether the name `path` still leads to the file as `read` stamped it, taken before the command
// read it. False with *error (one line naming it) when it was replaced or written meanwhile, or
// is gone.
bool StillAsRead(const std::string& path, const FileStamp& read, std::string* error);
