// Durable replacement of files over Win32: FlushFileBuffers, MoveFileExW written through, the
// read-only attribute carried over.
#include "tools/raro-rev/system/DiskWrites.h"

#include <windows.h>

#include "tools/raro-rev/text/WideText.h"

namespace {

std::wstring Wide(const std::string& path) {
  std::wstring wide;
  WideFromUtf8(path, &wide);
  return wide;
}

std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 ? Utf8FromWide(text, n) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) {
    out.pop_back();
  }
  return out;
}

}  // namespace

bool FlushFileToDisk(const std::string& path, std::string* error) {
  HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot open '" + path + "' to write it to the disk: " + ErrorText(GetLastError());
    return false;
  }
  bool flushed = FlushFileBuffers(file) != 0;
  DWORD why = GetLastError();
  CloseHandle(file);
  if (!flushed) {
    *error = "cannot write '" + path + "' to the disk: " + ErrorText(why);
    return false;
  }
  return true;
}

bool FlushFolderToDisk(const std::string&, std::string*) { return true; }

void CopyOwnerAndMode(const std::string& from, const std::string& to) {
  DWORD old = GetFileAttributesW(Wide(from).c_str());
  if (old == INVALID_FILE_ATTRIBUTES || (old & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
  std::wstring target = Wide(to);
  DWORD now = GetFileAttributesW(target.c_str());
  if (now == INVALID_FILE_ATTRIBUTES) return;
  DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  SetFileAttributesW(target.c_str(), (now & ~kept) | (old & kept));
}

bool RenameOver(const std::string& from, const std::string& to, std::string* error) {
  std::wstring wide_to = Wide(to);
  // A read-only file refuses to be replaced; the new one carries the attribute instead.
  DWORD old = GetFileAttributesW(wide_to.c_str());
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(wide_to.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
  }
  // Windows refuses to replace a file that any process holds open, as another command does for
  // a moment to learn which file a name leads to: such an open ends at once, so try again.
  DWORD why = ERROR_SUCCESS;
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (MoveFileExW(Wide(from).c_str(), wide_to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    why = GetLastError();
    if (why != ERROR_ACCESS_DENIED && why != ERROR_SHARING_VIOLATION) break;
    Sleep(10);
  }
  if (old != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(wide_to.c_str(), old);
  *error = ErrorText(why);
  return false;
}

uint64_t CurrentProcessId() { return GetCurrentProcessId(); }

bool ProcessRuns(uint64_t id) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
}
