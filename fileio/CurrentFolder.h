// The process's current folder, for callers that turn a relative name into an absolute one.
#pragma once

#include <cstddef>

// Writes the current folder as the OS spells it (a root ends in its separator: "C:\", "/") into
// buffer[0, size), NUL-terminated. Returns its length; 0 when it cannot be told or does not fit
// in `size` bytes with its NUL (the buffer's contents are then unspecified).
size_t CurrentFolder(char* buffer, size_t size);
