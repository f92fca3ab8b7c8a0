// Every file and folder under a folder, with the bytes of each file, to show that a command
// changed nothing.
#pragma once

#include <map>
#include <string>

namespace raro_test {

// Relative path -> "folder", or the file's bytes. A file larger than 16 MiB (a sparse test file)
// stands as its size and its last 64 KiB, not read whole.
using FolderSnapshot = std::map<std::string, std::string>;

FolderSnapshot SnapshotFolder(const std::string& folder);

// The first difference between two snapshots in words ("changed: a/b", "new: c", "gone: d"),
// empty when there is none.
std::string SnapshotDifference(const FolderSnapshot& before, const FolderSnapshot& after);

}  // namespace raro_test
