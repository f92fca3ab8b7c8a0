// What a rebuild will find in its replacement folder, looked at before the module is called:
// which entries have a replacement file, and which files there look meant for the pack but are
// read by no entry (a name this system spells differently from the one the rebuild composes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/PackIndex.h"

struct ReplacementPlan {
  std::string file;      // the name the rebuild reads for the entry
  bool present = false;  // a regular file the tool can read is there
  uint64_t size = 0;     // its size when present
};

// The names in the replacement folder, listed once for the check of unread names while the plan
// looks its names up.
struct FolderListing {
  bool taken = false;              // the folder was listed (else the check lists it itself)
  bool listed = false;             // ...and could be read: `names` holds its names
  std::vector<std::string> names;
  std::string error;               // why it could not be, when taken and not listed
};

// The replacement file of every entry: its name, whether it is there and its size. With
// `listing`, the folder is listed meanwhile on a thread of its own where the plan's lookups run
// on several (a large pack); otherwise *listing is left as it was.
std::vector<ReplacementPlan> PlanReplacements(const std::vector<PackIndexEntry>& entries,
                                              const std::string& root,
                                              const std::string& prefix,
                                              FolderListing* listing = nullptr);

// The last part of a file name: what follows its last folder separator.
std::string LeafName(const std::string& file);

// The folder the replacement names lie in: ROOT/CHS.
std::string ReplacementFolder(const std::string& root, const std::string& prefix);

// What is wrong with ROOT for a command that reads or writes ROOT/CHS: empty, missing, without a
// CHS folder, or with a CHS that is no folder; the error line after "raro-rev: COMMAND: ", or
// empty when ROOT/CHS is a folder. `usage` is the command's order of arguments, for the case of
// ROOT and PREFIX given the wrong way round ("rebuild takes INDEX_IN BASE_DATA ROOT PREFIX ...").
std::string ReplacementRootProblem(const std::string& root, const std::string& usage);

// Files of the replacement folder that look meant for this pack (their name begins with PREFIX
// in any letter case and a separator: '-', or another such as '_' or '.') and that no entry
// reads, each as one line: "'NAME': entry N reads 'EXPECTED' (why)", N the entry its hex digits
// give (0 without any), or "'NAME': (why)" when no entry could. Other names ("notes.txt") are
// left out, and so is NAME.bak beside a name an entry reads (the copy extract --force keeps).
// A name an entry reads but that is no file the tool can read puts the entry in *unreadable
// (sorted), when given. False (with *error) when the folder cannot be read. The names are
// those of `listing` when it was taken, else the folder is listed here.
bool FindUnreadReplacements(const std::vector<PackIndexEntry>& entries,
                            const std::vector<ReplacementPlan>& plan, const std::string& root,
                            const std::string& prefix, std::vector<std::string>* unread,
                            std::string* error, std::vector<uint32_t>* unreadable = nullptr,
                            const FolderListing* listing = nullptr);

// What is wrong with PREFIX for a command that reads or writes ROOT/CHS: a folder separator ('/'
// or '\', which the library reads as one on every system) or "..", which would have the names lead
// out of ROOT/CHS; the error line after "raro-rev: COMMAND: ", or empty when PREFIX is a plain
// part of a name.
std::string PrefixProblem(const std::string& prefix);

// Why the file `path` cannot be read, in the system's words where it has them ("Permission
// denied", "it is a folder, not a file", "it is not there"); empty when it can be read now.
std::string UnreadableReason(const std::string& path);
