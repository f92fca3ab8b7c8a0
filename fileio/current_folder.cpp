#include "fileio/CurrentFolder.h"

#include "platform/FileCalls.h"

size_t CurrentFolder(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0 || size > 0xFFFFFFFFu) return 0;
  // 0 is a failure; `size` or more is the size the folder would need.
  DWORD length = g_file_calls.get_current_directory(static_cast<DWORD>(size), buffer);
  return length == 0 || length >= size ? 0 : length;
}
