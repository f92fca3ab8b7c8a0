// How the dictionary's loaders turn a file name into the full path they keep in `path`.
#pragma once

#include <cstddef>

// The size of VPHStringDict::path, terminator included (MAX_PATH).
constexpr size_t kDictPathSize = 260;

// Resolves `name` into `resolved`: a name that holds a '\' or a '/' byte anywhere (a plain byte
// test, so a GBK trail byte 0x5C counts) is a path and is used unchanged; a bare name is joined to
// the current directory as directory, one '\', name. Returns true with the NUL-terminated result
// in `resolved`; false, with `resolved` untouched, for a null name, when the current directory
// cannot be had, or when the result and its NUL do not fit kDictPathSize bytes.
bool ResolveDictPath(const char* name, char (&resolved)[kDictPathSize]);
