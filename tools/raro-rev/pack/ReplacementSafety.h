// Writing files among the replacement files so that a name there never holds a cut file and never
// leads out of the folder: what stands at a name is looked at without following or opening it,
// each file is written whole under a name of its own and only then takes its name, and a file
// that is replaced can first be kept as NAME.bak.
#pragma once

#include <string>
#include <string_view>

// What stands at `path` that no file may be written under, in words: "a symbolic link", "a
// FIFO", "a socket", "a device", "a folder", "no regular file"; empty when nothing or a regular
// file is there. A link is never followed and nothing is opened, so a FIFO cannot hold the caller.
std::string UnwritableNameKind(const std::string& path);

// Writes `bytes` to a new file with a name of its own beside `path` (whose folder must exist).
// True with *temporary, the file whole; false with *error, a line that names `path` and why,
// and no file left.
bool WriteTemporaryBeside(const std::string& path, std::string_view bytes, std::string* temporary,
                          std::string* error);

// The name under which KeepAsBackup keeps `path`.
std::string BackupName(const std::string& path);

// Keeps the regular file `path` as BackupName(path), replacing a regular file of that name, for a
// new file to take `path` next: the backup is a second name of the same file where the file
// system has them (`path` keeps its file until it is replaced), else the file itself, renamed.
// True on success; false with *error and `path` as it was.
bool KeepAsBackup(const std::string& path, std::string* error);
