// Whether two path names lead to one file, for callers that must not read and write one file in
// two roles.
#pragma once

// True when `a` and `b` name the same file: for two existing files, the same volume and file
// number (so hard links, relative and absolute spellings, either separator and, on Windows, any
// letter case all meet); otherwise (a name that does not exist yet, or cannot be opened now) the
// same absolute path, with "." and ".." folded. False when they differ, or when either is null
// or empty.
bool NamesSameFile(const char* a, const char* b);
