#include <cstring>

#include "fileio/FileRegion.h"
#include "platform/FileCalls.h"

int32_t MakeDirsForFile(const char* path) {
  constexpr size_t kPathBuffer = 260;
  if (path == nullptr) return 0;
  size_t length = strnlen(path, kPathBuffer);
  if (length < 2 || length >= kPathBuffer) return 0;

  char folder[kPathBuffer];
  memcpy(folder, path, length + 1);
  for (size_t i = 0; i < length; ++i) {
    if (folder[i] == '/') folder[i] = '\\';
  }
  char* last = strrchr(folder, '\\');
  if (last == nullptr) return 0;
  *last = '\0';

  if (g_file_calls.create_directory(folder, nullptr)) return 1;

  // Make every leading folder in turn. Separators at index 0 and 1 never end a prefix: they
  // belong to a network or root-relative path, or follow a one-byte first component.
  char prefix[kPathBuffer];
  size_t folder_length = static_cast<size_t>(last - folder);
  for (size_t k = 2; k < folder_length; ++k) {
    if (folder[k] != '\\') continue;
    memcpy(prefix, folder, k);
    prefix[k] = '\0';
    g_file_calls.create_directory(prefix, nullptr);
  }
  return g_file_calls.create_directory(folder, nullptr) ? 1 : 0;
}
