// Checks that the commands which write a pack (rebuild, compact) make before anything is written.
// The locks they take are in FileLocks.h.
#pragma once

#include <string>
#include <vector>

#include "raro-rev/system/ToolSystem.h"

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
// that is a folder, a device or a pipe, or a pair of `roles` that names one file however spelled
// (SameFileName). Empty when there is none.
std::string OutputProblem(const std::string& index_out, const std::string& data_out,
                          const std::vector<DistinctRoles>& roles);

// Creates the folders that lead to the file `path`; false (with *error) when one cannot be made.
bool MakeFoldersFor(const std::string& path, std::string* error);
