// The tool's own calls that make, change, flush or name a file, through one table.
//
// tool_files.cpp and disk_writes_*.cpp make every such call through `g_tool_file_calls`; the
// platform's file (disk_writes_posix.cpp, disk_writes_win32.cpp) fills it. A build for the tests
// (raro-rev-traced, never installed or packed) links file_call_hooks.cpp too, which wraps every
// entry to record the calls in a trace file and to interrupt or fail a chosen one, armed from
// outside by environment variables (see that file). The shipped raro-rev has no such wrapper and
// reads none of those variables: nothing a user sets can change what it writes.
//
// Each entry that can fail returns false and fills *error with the system's reason only (a
// phrase: "No space left on device"); the caller names the file and what it was doing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ToolFileCalls {
  // Creates `path` for writing, only if nothing of that name exists; *file is its handle.
  bool (*open_new)(const std::string& path, intptr_t* file, std::string* error);
  // Opens the existing file `path` to flush it (for_cut false) or to cut it (for_cut true).
  bool (*open_existing)(const std::string& path, bool for_cut, intptr_t* file,
                        std::string* error);
  // All of `size` bytes of `data` at the file's position (interruptions retried).
  bool (*write)(intptr_t file, const char* data, size_t size, std::string* error);
  // Has the system put the file's bytes on the disk (fsync, FlushFileBuffers).
  bool (*flush)(intptr_t file, std::string* error);
  // Cuts the file to `size` bytes (ftruncate, SetEndOfFile).
  bool (*cut)(intptr_t file, uint64_t size, std::string* error);
  void (*close)(intptr_t file);
  // Has the system put the entries of the folder on the disk, so that a rename in it survives a
  // power cut; true where the file system takes no such flush (nothing to do on Windows).
  bool (*flush_folder)(const std::string& folder, std::string* error);
  // Has the system put every written byte of the volume that holds `folder` on the disk in one
  // call (syncfs). False with *error empty where the system has no such call: the caller
  // flushes each file instead.
  bool (*flush_volume)(const std::string& folder, std::string* error);
  // Renames `from` to `to`, replacing the file there in one step.
  bool (*rename)(const std::string& from, const std::string& to, std::string* error);
  // Removes the name `path` (unlink); true when it is gone already.
  bool (*remove)(const std::string& path, std::string* error);
  // Gives the file `existing` the further name `name` (a hard link); `name` must be free.
  bool (*link)(const std::string& existing, const std::string& name, std::string* error);
};

// The calls in use. Constant-initialised by the platform's file.
extern ToolFileCalls g_tool_file_calls;
