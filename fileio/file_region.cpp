#include "fileio/FileRegion.h"

#include <cstring>

#include "platform/FileCalls.h"

namespace {

// Offsets at or above 2^63 are negative to the OS's seek; only the append pair is allowed there.
bool IsNegativeOffset(uint32_t offset_high) { return (offset_high & 0x80000000u) != 0; }

// Negative positions are refused before a file is opened, so the seek itself cannot fail.
void SeekFromBegin(HANDLE file, uint32_t offset_low, uint32_t offset_high) {
  LONG high = static_cast<LONG>(offset_high);
  g_file_calls.set_file_pointer(file, static_cast<LONG>(offset_low), &high, FILE_BEGIN);
}

// The whole size of an open file; false when it cannot be told.
bool SizeOf(HANDLE file, uint64_t* size) {
  LARGE_INTEGER whole;
  if (!g_file_calls.get_file_size_ex(file, &whole) || whole.QuadPart < 0) return false;
  *size = static_cast<uint64_t>(whole.QuadPart);
  return true;
}

HANDLE OpenForReading(const char* path) {
  return g_file_calls.create_file(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
}

uint32_t ReadOpen(HANDLE file, void* buffer, uint32_t offset_low, uint32_t offset_high,
                  uint32_t length) {
  if (buffer == nullptr) {
    uint64_t size = 0;
    // A file of 4 GiB or more has no 32-bit size; its low half would pass for a small file.
    return SizeOf(file, &size) && size <= 0xFFFFFFFFu ? static_cast<uint32_t>(size)
                                                       : kFileRegionFailed;
  }
  // A handle just opened stands at 0: a whole-file read needs no seek (one system call less).
  if (offset_low != 0 || offset_high != 0) SeekFromBegin(file, offset_low, offset_high);
  DWORD read = 0;
  if (!g_file_calls.read_file(file, buffer, length, &read, nullptr)) return kFileRegionFailed;
  return read;
}

uint32_t WriteOpen(HANDLE file, const void* data, uint32_t offset_low, uint32_t offset_high,
                   uint32_t length_low, uint32_t length_high) {
  if (offset_low == kAppendOffset && offset_high == kAppendOffset) {
    g_file_calls.set_file_pointer(file, 0, nullptr, FILE_END);
  } else {
    SeekFromBegin(file, offset_low, offset_high);
  }
  DWORD length = length_low == 0 && length_high == 0
                     ? static_cast<DWORD>(strlen(static_cast<const char*>(data)))
                     : length_low;
  DWORD written = 0;
  if (!g_file_calls.write_file(file, data, length, &written, nullptr)) return kFileRegionFailed;
  return written;
}

}  // namespace

uint32_t ReadFileRegion(const char* path, void* buffer, uint32_t offset_low, uint32_t offset_high,
                        uint32_t length) {
  if (path == nullptr) return kFileRegionFailed;
  if (buffer != nullptr && IsNegativeOffset(offset_high)) return kFileRegionFailed;
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return kFileRegionFailed;
  uint32_t result = ReadOpen(file, buffer, offset_low, offset_high, length);
  g_file_calls.close_handle(file);
  return result;
}

uint32_t WriteFileRegion(const char* path, const void* data, uint32_t offset_low,
                         uint32_t offset_high, uint32_t length_low, uint32_t length_high,
                         uint32_t disposition) {
  if (path == nullptr || data == nullptr) return kFileRegionFailed;
  bool append = offset_low == kAppendOffset && offset_high == kAppendOffset;
  if (!append && IsNegativeOffset(offset_high)) return kFileRegionFailed;
  g_file_calls.set_file_attributes(path, FILE_ATTRIBUTE_NORMAL);
  HANDLE file = g_file_calls.create_file(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                         disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return kFileRegionFailed;
  uint32_t result = WriteOpen(file, data, offset_low, offset_high, length_low, length_high);
  g_file_calls.close_handle(file);
  return result;
}

bool ReadFileSize64(const char* path, uint64_t* size) {
  if (path == nullptr) return false;
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool known = SizeOf(file, size);
  g_file_calls.close_handle(file);
  return known;
}

WholeFile ReadWholeFile(const char* path, const std::function<void*(uint64_t size)>& buffer_for) {
  WholeFile whole{false, 0, 0};
  if (path == nullptr) return whole;
  HANDLE file = OpenForReading(path);
  if (file == INVALID_HANDLE_VALUE) return whole;
  // Closed on every way out, an exception of buffer_for's included.
  struct Closer {
    HANDLE file;
    ~Closer() { g_file_calls.close_handle(file); }
  } closer{file};
  if (!SizeOf(file, &whole.size)) return whole;
  whole.opened = true;
  void* buffer = buffer_for(whole.size);
  if (buffer != nullptr) {
    whole.read = ReadOpen(file, buffer, 0, 0, static_cast<uint32_t>(whole.size));
  }
  return whole;
}
