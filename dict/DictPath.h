// How the dictionary's loaders turn a file name into the full path they keep in `path`.
#pragma once

#include <cstddef>

// The size of VPHStringDict::path, terminator included (MAX_PATH).
constexpr size_t kDictPathSize = 260;

// Resolves `name` into `resolved`. A name that holds a '\' byte anywhere (a plain byte test, so a
// GBK trail byte 0x5C counts) is used unchanged, and so is one that starts at a root, which the
// join would break: a leading '/', or an ASCII drive letter and ':'. Any other name, "sub/d.txt"
// included, is joined to the current directory as directory, one '\', name, so that the result
// names the same file after the current directory changes. Returns true with the NUL-terminated
// result in `resolved`; false, with `resolved` untouched, for a null name, when the current
// directory cannot be had, or when the result and its NUL do not fit kDictPathSize bytes.
bool ResolveDictPath(const char* name, char (&resolved)[kDictPathSize]);
