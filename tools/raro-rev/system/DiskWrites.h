// What a durable replacement of a file asks of the system, with one implementation a platform
// (disk_writes_posix.cpp, disk_writes_win32.cpp): the bytes of a file and the entry of a rename
// on the disk, who may use a replaced file carried over to its successor, and whether the
// process that made a temporary file still runs.
#pragma once

#include <cstdint>
#include <string>

// Opens `path`, has the system write its bytes to the disk (fsync, FlushFileBuffers) and closes
// it; false with *error (one line naming the file) when the file cannot be opened or flushed.
bool FlushFileToDisk(const std::string& path, std::string* error);

// Write-behind: the bytes that a long write adds to a file are handed to the disk while the
// write goes on (sync_file_range on Linux), so that the flush at its end has little left to wait
// for. A hint, no flush: nothing is promised until FlushFileToDisk has returned, and the file is
// only read from, so the calls are none of the tool's file calls (ToolFileCalls.h).
struct WriteBehind {
  intptr_t file = -1;   // a handle that only reads; -1 when nothing is handed on
  uint64_t handed = 0;  // the bytes before this offset were handed to the disk
};

// Opens `path` to hand its bytes from offset `from` on to the disk as it grows. False, with
// nothing open, where the system has no such call or the file cannot be opened: the flush at the
// end then does it all.
bool StartWriteBehind(const std::string& path, uint64_t from, WriteBehind* behind);

// Hands the bytes the file has gained since the last call to the disk without waiting for them.
// Nothing when they are fewer than `least`, or when StartWriteBehind gave nothing.
void ContinueWriteBehind(WriteBehind* behind, uint64_t least);

// Closes the handle of StartWriteBehind (nothing when there is none).
void EndWriteBehind(WriteBehind* behind);

// Has the system write the entries of the folder `folder` to the disk, so that a rename in it
// survives a power cut (POSIX; nothing to do on Windows, where the rename is written through).
// False with *error when the folder cannot be opened or flushed.
bool FlushFolderToDisk(const std::string& folder, std::string* error);

// True where the system puts every written byte of a volume on the disk in one call (syncfs on
// Linux), so that many new files are flushed in one pass (FlushVolumeOf); false where each file
// is flushed on its own.
bool VolumeFlushAvailable();

// Gives `to` the permissions of the regular file `from`, and its owner and group where the
// process may set them (a refusal of that is no failure). Nothing when `from` is missing.
void CopyOwnerAndMode(const std::string& from, const std::string& to);

// Renames `from` to `to`, replacing the file there in one step (written through on Windows).
// False with *error (the system's reason) when the rename fails.
bool RenameOver(const std::string& from, const std::string& to, std::string* error);

// The id of this process.
uint64_t CurrentProcessId();

// True while the process `id` runs (or may: when the system will not say, it is taken to run).
bool ProcessRuns(uint64_t id);
