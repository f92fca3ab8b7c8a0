// File region I/O and folder creation: every file the library reads or writes, and every folder it
// creates, goes through these functions.
//
// Paths are NUL-terminated ANSI byte strings; '\' and '/' both separate components. Each call
// opens the file, does its one operation (ReadWholeFile: its size query and its read) and closes
// the handle again; nothing is kept between calls, nothing is allocated, nothing is printed, and
// no exception leaves them but the one ReadWholeFile passes on.
#pragma once

#include <cstdint>
#include <functional>

// Creation dispositions for WriteFileRegion (the Win32 values).
constexpr uint32_t kCreateAlways = 2;  // an existing file is replaced by an empty one
constexpr uint32_t kOpenAlways = 4;    // an existing file keeps its contents; a missing one is made

// The result that reports failure, and the offset pair (both halves) that appends.
constexpr uint32_t kFileRegionFailed = 0xFFFFFFFFu;
constexpr uint32_t kAppendOffset = 0xFFFFFFFFu;

// Reads `length` bytes at the 64-bit offset (offset_low, offset_high) of `path` into `buffer`.
// A null buffer makes the call a size query: the result is the file's size and nothing is read.
// Returns the number of bytes read (short where the range runs past the end, 0 where it starts at
// or beyond it) or the size; kFileRegionFailed for a null path, a file that cannot be opened, a
// failed read, an offset that is negative as a signed 64-bit number (nothing read), or a size
// query of a file of 4 GiB or more, whose size 32 bits cannot hold.
uint32_t ReadFileRegion(const char* path, void* buffer, uint32_t offset_low, uint32_t offset_high,
                        uint32_t length);

// The whole 64-bit size of the file `path`, for callers that must tell a file too big for the
// 32-bit size query from one that cannot be opened. True with *size; false (*size untouched)
// for a null path, a file that cannot be opened (as ReadFileRegion opens it) or a failed query.
bool ReadFileSize64(const char* path, uint64_t* size);

// What ReadWholeFile found.
struct WholeFile {
  bool opened;    // false: the file cannot be opened (as ReadFileRegion opens it) or sized
  uint64_t size;  // its whole size, when opened
  uint32_t read;  // the bytes read into the buffer, kFileRegionFailed for a failed read; 0 when
                  // `buffer_for` gave no buffer
};

// Reads the file `path` whole on one open, where ReadFileSize64 and then a ReadFileRegion from
// offset 0 make two: asks its 64-bit size, hands it to `buffer_for`, which returns a buffer of at
// least that many bytes (at most 0xFFFFFFFE) or null to read nothing, and reads the file into it.
// An exception from `buffer_for` leaves the call, the file closed.
WholeFile ReadWholeFile(const char* path, const std::function<void*(uint64_t size)>& buffer_for);

// Writes to `path` at the 64-bit offset (offset_low, offset_high), or at the end of the file for
// (kAppendOffset, kAppendOffset), opening it with `disposition`. The length pair (0, 0) writes
// `data` as a NUL-terminated string (terminator excluded); any other pair writes length_low bytes.
// First clears the file's read-only, hidden and system marks. Returns the number of bytes written;
// kFileRegionFailed for a null path or data (the file untouched), a file that cannot be opened
// (its folder missing, access denied), a failed write, or an offset that is negative as a signed
// 64-bit number (nothing written).
uint32_t WriteFileRegion(const char* path, const void* data, uint32_t offset_low,
                         uint32_t offset_high, uint32_t length_low, uint32_t length_high,
                         uint32_t disposition);

// Creates the folder of the file `path` (everything before its last separator) and the folders
// that lead to it. Returns 1 when this call created the file's folder; 0 otherwise: a folder that
// already existed, a null path, a path of fewer than 2 or of 260 or more bytes (nothing created),
// no separator, or a folder that could not be made. The caller's string is never changed.
int32_t MakeDirsForFile(const char* path);
