// Checks that the commands which write a pack (rebuild, compact) make before anything is written,
// and the lock that keeps a second one out of the same data file.
#pragma once

#include <string>
#include <vector>

#include "tools/raro-rev/ToolSystem.h"

// Two arguments that must not name one file, and what the command would do to it if they did
// ("the new index would overwrite the data").
struct DistinctRoles {
  const char* a_role;
  const std::string& a_path;
  const char* b_role;
  const std::string& b_path;
  const char* harm;
};

// The error line (without "raro-rev: ") for the first problem of a command's outputs: an output
// that is a folder, or a pair of `roles` that names one file however spelled (SameFileName).
// Empty when there is none.
std::string OutputProblem(const std::string& index_out, const std::string& data_out,
                          const std::vector<DistinctRoles>& roles);

// Creates the folders that lead to the file `path`; false (with *error) when one cannot be made.
bool MakeFoldersFor(const std::string& path, std::string* error);

// The lock of a data file, held from LockDataFile to the end of its scope. It lies in a file of
// its own beside the data file, named after the data file's resolved name with ".lock" added, so
// that every spelling of one data file meets at one lock, and the data file itself stays free
// for the module's own opens.
struct DataFileLock {
  FileLock lock;
  std::string data_path;
  DataFileLock() = default;
  DataFileLock(const DataFileLock&) = delete;
  DataFileLock& operator=(const DataFileLock&) = delete;
  ~DataFileLock() { ReleaseFileLock(&lock); }
};

// Creates the folders of `data_path` and takes its lock without waiting. True when held; false
// with *error (one line naming the data file and the lock) when another rebuild or compact holds
// it, or the lock cannot be made.
bool LockDataFile(const std::string& data_path, DataFileLock* lock, std::string* error);
