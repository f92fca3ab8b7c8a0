// Whether two path names lead to one file, for callers that must not read and write one file in
// two roles: the module's refusals and the tool's checks ask the same rule.
#pragma once

#include <cstdint>
#include <string>

// What the rule asks the system about names. The module's names are ANSI bytes opened through
// its file calls; the tool's are UTF-8 on Windows, opened through the wide calls: each gives its
// own, and the rule is the same.
struct NameCalls {
  // The volume and the file number of the existing file or folder `path` reaches (a link
  // followed); false when it cannot be opened now.
  bool (*identify)(const std::string& path, uint64_t* volume, uint64_t* file);
  // `path` absolute, with "." and ".." folded and every separator `separator`; false when it
  // cannot be made.
  bool (*full_path)(const std::string& path, std::string* full);
  // Whether two names (whole paths or entries of one folder) are one by the file system's rule
  // for letter case: any case on Windows, the exact bytes elsewhere.
  bool (*same_name)(const std::string& a, const std::string& b);
  char separator;
};

// True when `a` and `b` name the same file. Two names that both open are one file when they
// reach the same volume and file number (so hard links, links, relative and absolute spellings,
// either separator and, on Windows, any letter case all meet). Otherwise (one or both do not
// exist yet, or cannot be opened now) they are one when they name the same entry of the same
// folder: the same name by the letter-case rule, in folders that are one by this same rule (an
// existing folder by its identity), so that "new/../pack.dat" meets "pack.dat" and, where only
// one of them exists, the other is that file only if it is spelled as an entry of its folder.
// False when they differ, or when either is empty.
bool NamesSameFile(const std::string& a, const std::string& b, const NameCalls& calls);

// The rule with the module's calls (ANSI names); false when either is null.
bool NamesSameFile(const char* a, const char* b);
