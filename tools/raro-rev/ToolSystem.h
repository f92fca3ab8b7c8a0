// What the tool asks of the operating system beyond standard C++, in one place: this header, and
// one implementation a platform (tool_system_posix.cpp here; the Windows form beside it). The
// commands call these and never test which system they run on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The module's file name on this platform ("Raro_REV.so"; "Raro_REV.dll" on Windows).
extern const char kModuleFileName[];

// The folder that holds the running executable, without a trailing separator; empty when the
// system cannot tell.
std::string ExecutableFolder();

// Loads the module at `path` and finds the export `name` in it. The address, or null with
// *error (one line naming the file) when the module cannot be loaded or lacks the export. The
// module stays loaded for the life of the process.
void* LoadModuleExport(const std::string& path, const char* name, std::string* error);

// True when standard output (stream 1) or standard error (stream 2) is a terminal or console.
bool IsTerminal(int stream);

// What tells two names of one file apart from two files: the volume (device) and the file's
// number on it.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
};
inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.file == b.file;
}

// The identity of the existing file or folder `path`; false when it is missing or cannot be
// asked.
bool GetFileIdentity(const std::string& path, FileIdentity* id);

// An exclusive advisory lock on a file, held until ReleaseFileLock or the end of the process
// (so a process that dies never leaves it held).
struct FileLock {
  intptr_t handle = -1;
  std::string path;
};
enum class LockResult { kLocked, kHeldElsewhere, kFailed };

// Creates `path` if it is missing and takes the lock without waiting. kLocked with *lock set;
// kHeldElsewhere when another process (or another lock of this one) holds it; kFailed with
// *error when the file cannot be made or locked.
LockResult TryLockFile(const std::string& path, FileLock* lock, std::string* error);

// Drops the lock and removes its file. Does nothing for a lock that is not held.
void ReleaseFileLock(FileLock* lock);

// The names of the entries of folder `path` (no "." or ".."), in no particular order; false
// (with *error) when it cannot be read.
bool ListFolder(const std::string& path, std::vector<std::string>* names, std::string* error);

// True when `a` and `b`, two names of entries in one folder, name the same entry on this system:
// byte for byte here; Windows ignores letter case.
bool FileNamesEqual(const std::string& a, const std::string& b);

// Creates the file `path` empty, only if nothing of that name exists yet. False (with *error,
// nothing created) when the name is taken or the file cannot be made.
bool CreateNewFile(const std::string& path, std::string* error);
