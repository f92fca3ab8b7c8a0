#include "fileio/FileIdentity.h"

#include "platform/FileCalls.h"
#include "platform/System.h"

namespace {

enum class Presence { kExists, kMissing, kUnknown };

// The identity of an existing file, from a handle that neither reads nor writes it (so no share
// mode of another opener shuts it out, and folders open too).
Presence Identify(const char* path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE file = g_file_calls.create_file(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE |
                                                      FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                         nullptr);
  if (file == INVALID_HANDLE_VALUE) return Presence::kMissing;
  BOOL known = g_file_calls.get_file_information(file, info);
  g_file_calls.close_handle(file);
  return known ? Presence::kExists : Presence::kUnknown;
}

bool SameFullPath(const char* a, const char* b) {
  char full_a[MAX_PATH * 4], full_b[MAX_PATH * 4];
  DWORD length_a = g_file_calls.get_full_path_name(a, sizeof(full_a), full_a, nullptr);
  DWORD length_b = g_file_calls.get_full_path_name(b, sizeof(full_b), full_b, nullptr);
  if (length_a == 0 || length_a >= sizeof(full_a) || length_b == 0 ||
      length_b >= sizeof(full_b)) {
    return false;
  }
  return SamePathName(full_a, full_b);
}

}  // namespace

bool NamesSameFile(const char* a, const char* b) {
  if (a == nullptr || b == nullptr || a[0] == '\0' || b[0] == '\0') return false;
  BY_HANDLE_FILE_INFORMATION info_a = {}, info_b = {};
  Presence presence_a = Identify(a, &info_a);
  Presence presence_b = Identify(b, &info_b);
  if (presence_a == Presence::kExists && presence_b == Presence::kExists) {
    return info_a.dwVolumeSerialNumber == info_b.dwVolumeSerialNumber &&
           info_a.nFileIndexHigh == info_b.nFileIndexHigh &&
           info_a.nFileIndexLow == info_b.nFileIndexLow;
  }
  // A name that cannot be opened now may still reach the other file once its folders exist
  // ("new/../pack.dat" after "new" is made): the absolute paths decide.
  return SameFullPath(a, b);
}
