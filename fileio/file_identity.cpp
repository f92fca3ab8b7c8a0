#include "fileio/FileIdentity.h"

#include "platform/FileCalls.h"
#include "platform/System.h"

namespace {

// The identity of an existing file, from a handle that neither reads nor writes it (so no share
// mode of another opener shuts it out, and folders open too).
bool Identify(const std::string& path, uint64_t* volume, uint64_t* file) {
  HANDLE handle = g_file_calls.create_file(path.c_str(), 0,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                           nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info = {};
  BOOL known = g_file_calls.get_file_information(handle, &info);
  g_file_calls.close_handle(handle);
  if (!known) return false;
  *volume = info.dwVolumeSerialNumber;
  *file = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return true;
}

bool FullPath(const std::string& path, std::string* full) {
  char buffer[MAX_PATH * 4];
  DWORD length = g_file_calls.get_full_path_name(path.c_str(), sizeof(buffer), buffer, nullptr);
  if (length == 0 || length >= sizeof(buffer)) return false;
  full->assign(buffer, length);
  return true;
}

bool SameName(const std::string& a, const std::string& b) {
  return SamePathName(a.c_str(), b.c_str());
}

#ifdef _WIN32
constexpr char kLibrarySeparator = '\\';
#else
constexpr char kLibrarySeparator = '/';
#endif

// The module's calls: its file calls, GetFullPathNameA's folding, SamePathName.
constexpr NameCalls kLibraryNameCalls = {Identify, FullPath, SameName, kLibrarySeparator};

// `full` (an absolute path) split into its folder and its last name; false at a root ("/",
// "C:\"), which has no folder above it. Separators at the end are dropped first.
bool SplitLast(std::string full, char separator, std::string* folder, std::string* name) {
  while (full.size() > 1 && full.back() == separator) full.pop_back();
  size_t at = full.rfind(separator);
  if (at == std::string::npos || at + 1 == full.size()) return false;
  *name = full.substr(at + 1);
  *folder = full.substr(0, at);
  // The root keeps its separator: "/" and "C:\", not "" and "C:" (the drive's current folder).
  if (folder->empty() || folder->back() == ':') *folder += separator;
  return true;
}

bool SameEntry(const std::string& a, const std::string& b, const NameCalls& calls);

// Both names opened first; for the rest, the entries they would be.
bool SameFile(const std::string& a, const std::string& b, const NameCalls& calls) {
  uint64_t volume_a = 0, file_a = 0, volume_b = 0, file_b = 0;
  bool has_a = calls.identify(a, &volume_a, &file_a);
  bool has_b = calls.identify(b, &volume_b, &file_b);
  if (has_a && has_b) return volume_a == volume_b && file_a == file_b;
  return SameEntry(a, b, calls);
}

// Whether two names of which at least one cannot be opened name the same entry of one folder. A
// name that cannot be opened now may still reach the other file once its folders exist
// ("new/../pack.dat" after "new" is made): its absolute form decides, folder by folder.
bool SameEntry(const std::string& a, const std::string& b, const NameCalls& calls) {
  std::string full_a, full_b;
  if (!calls.full_path(a, &full_a) || !calls.full_path(b, &full_b)) return false;
  if (calls.same_name(full_a, full_b)) return true;
  std::string folder_a, name_a, folder_b, name_b;
  if (!SplitLast(full_a, calls.separator, &folder_a, &name_a) ||
      !SplitLast(full_b, calls.separator, &folder_b, &name_b) ||
      !calls.same_name(name_a, name_b)) {
    return false;
  }
  // Each step is one name shorter, so this ends at the roots.
  return SameFile(folder_a, folder_b, calls);
}

}  // namespace

bool NamesSameFile(const std::string& a, const std::string& b, const NameCalls& calls) {
  if (a.empty() || b.empty()) return false;
  return SameFile(a, b, calls);
}

bool NamesSameFile(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  return NamesSameFile(std::string(a), std::string(b), kLibraryNameCalls);
}
