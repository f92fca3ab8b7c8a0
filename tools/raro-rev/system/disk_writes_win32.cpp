// Durable replacement of files over Win32: FlushFileBuffers, MoveFileExW written through, the
// read-only attribute carried over; and the table of the tool's file calls (ToolFileCalls.h)
// over the system's own.
#include "raro-rev/system/DiskWrites.h"

#include <windows.h>

#include "raro-rev/system/ToolFileCalls.h"
#include "raro-rev/text/WideText.h"

namespace {

// Paths are held as UTF-8 and widened here for the W calls, so a name does not depend on the
// process's code page.
std::wstring Wide(const std::string& path) {
  std::wstring wide;
  WideFromUtf8(path, &wide);
  return wide;
}

// Gives the system's message for `code`, or "error N" when it has none. The callers put it inside
// longer sentences, so its ending is trimmed.
std::string ErrorText(DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system stores a pointer to its own buffer in `text`, hence the cast,
  // and LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1 alone, as no
  // arguments are passed for them.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 ? Utf8FromWide(text, n) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  // "Access is denied.\r\n" becomes "Access is denied".
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == '.')) {
    out.pop_back();
  }
  return out;
}

HANDLE AsHandle(intptr_t file) { return reinterpret_cast<HANDLE>(file); }

// Call it straight after the call that failed: another system call in between may replace the last
// error.
bool Failed(std::string* error) {
  *error = ErrorText(GetLastError());
  return false;
}

// CREATE_NEW fails when the name is taken, so an existing file is never overwritten. While the
// handle is open others may read, rename or delete the file, but not write to it.
bool SystemOpenNew(const std::string& path, intptr_t* file, std::string* error) {
  HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed(error);
  *file = reinterpret_cast<intptr_t>(handle);
  return true;
}

// The unnamed flag, which asks for a handle that can cut, changes nothing here: every handle is
// opened for writing.
bool SystemOpenExisting(const std::string& path, bool, intptr_t* file, std::string* error) {
  // FlushFileBuffers, like SetEndOfFile, takes only a handle that may write.
  HANDLE handle = CreateFileW(Wide(path).c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return Failed(error);
  *file = reinterpret_cast<intptr_t>(handle);
  return true;
}

bool SystemWrite(intptr_t file, const char* data, size_t size, std::string* error) {
  while (size > 0) {
    // WriteFile counts in 32 bits, so the data goes in parts of at most 1 GiB: 2.5 GiB takes parts
    // of 1, 1 and 0.5.
    DWORD part = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(AsHandle(file), data, part, &written, nullptr)) return Failed(error);
    // A write that succeeds with no bytes would repeat this loop forever, so it counts as a full
    // disk.
    if (written == 0) {
      *error = ErrorText(ERROR_DISK_FULL);
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool SystemFlush(intptr_t file, std::string* error) {
  return FlushFileBuffers(AsHandle(file)) != 0 || Failed(error);
}

bool SystemCut(intptr_t file, uint64_t size, std::string* error) {
  LARGE_INTEGER at;
  at.QuadPart = static_cast<LONGLONG>(size);
  // SetEndOfFile cuts at the file pointer, so the pointer has to move first; if that fails,
  // nothing is cut.
  return (SetFilePointerEx(AsHandle(file), at, nullptr, FILE_BEGIN) &&
          SetEndOfFile(AsHandle(file))) ||
         Failed(error);
}

void SystemClose(intptr_t file) { CloseHandle(AsHandle(file)); }

// A rename is written through (MOVEFILE_WRITE_THROUGH): the folder has nothing more to flush.
bool SystemFlushFolder(const std::string&, std::string*) { return true; }

// False with an empty error means that there is no such call here, as distinct from one that
// failed.
bool SystemFlushVolume(const std::string&, std::string* error) {
  error->clear();
  return false;
}

bool SystemRename(const std::string& from, const std::string& to, std::string* error) {
  std::wstring wide_to = Wide(to);
  // A read-only file refuses to be replaced; the new one carries the attribute instead.
  DWORD old = GetFileAttributesW(wide_to.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing target would
  // pass for a read-only one.
  if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(wide_to.c_str(), old & ~FILE_ATTRIBUTE_READONLY);
  }
  // Windows refuses to replace a file that any process holds open, as another command does for
  // a moment to learn which file a name leads to: such an open ends at once, so try again.
  DWORD why = ERROR_SUCCESS;
  // Fifty tries 10 ms apart wait about half a second in all.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (MoveFileExW(Wide(from).c_str(), wide_to.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    why = GetLastError();
    // Only these two errors can come from a file held open; any other, such as a missing source,
    // ends the tries at once.
    if (why != ERROR_ACCESS_DENIED && why != ERROR_SHARING_VIOLATION) break;
    Sleep(10);
  }
  // The old file is still in place after a failure, so it gets back the read-only attribute
  // cleared above.
  if (old != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(wide_to.c_str(), old);
  *error = ErrorText(why);
  return false;
}

bool SystemRemove(const std::string& path, std::string* error) {
  if (DeleteFileW(Wide(path).c_str())) return true;
  DWORD why = GetLastError();
  // A file already gone counts as removed, so removing twice is no error.
  if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) return true;
  *error = ErrorText(why);
  return false;
}

bool SystemLink(const std::string& existing, const std::string& name, std::string* error) {
  // CreateHardLinkW takes the new name first, the reverse of this function's order.
  return CreateHardLinkW(Wide(name).c_str(), Wide(existing).c_str(), nullptr) != 0 ||
         Failed(error);
}

}  // namespace

// Filled by position: the order must match the fields of ToolFileCalls.
ToolFileCalls g_tool_file_calls = {SystemOpenNew,     SystemOpenExisting, SystemWrite,
                                   SystemFlush,       SystemCut,          SystemClose,
                                   SystemFlushFolder, SystemFlushVolume,  SystemRename,
                                   SystemRemove,      SystemLink};

bool FlushFileToDisk(const std::string& path, std::string* error) {
  intptr_t file = -1;
  std::string why;
  if (!g_tool_file_calls.open_existing(path, false, &file, &why)) {
    *error = "cannot open '" + path + "' to write it to the disk: " + why;
    return false;
  }
  // The reason is kept in `why` before the close, which therefore cannot disturb it.
  bool flushed = g_tool_file_calls.flush(file, &why);
  g_tool_file_calls.close(file);
  if (!flushed) {
    *error = "cannot write '" + path + "' to the disk: " + why;
    return false;
  }
  return true;
}

bool FlushFolderToDisk(const std::string& folder, std::string* error) {
  std::string why;
  if (g_tool_file_calls.flush_folder(folder, &why)) return true;
  *error = "cannot write the folder '" + folder + "' to the disk: " + why;
  return false;
}

bool VolumeFlushAvailable() { return false; }

// Carries over only the attributes in `kept`, no owner. It does its best and reports nothing when
// either file cannot be read.
void CopyOwnerAndMode(const std::string& from, const std::string& to) {
  DWORD old = GetFileAttributesW(Wide(from).c_str());
  if (old == INVALID_FILE_ATTRIBUTES || (old & FILE_ATTRIBUTE_DIRECTORY) != 0) return;
  std::wstring target = Wide(to);
  DWORD now = GetFileAttributesW(target.c_str());
  if (now == INVALID_FILE_ATTRIBUTES) return;
  DWORD kept = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  // If `from` is only read-only and `to` only has the archive bit, `to` ends up read-only without
  // the archive bit; its bits outside `kept` stay.
  SetFileAttributesW(target.c_str(), (now & ~kept) | (old & kept));
}

bool RenameOver(const std::string& from, const std::string& to, std::string* error) {
  return g_tool_file_calls.rename(from, to, error);
}

uint64_t CurrentProcessId() { return GetCurrentProcessId(); }

bool ProcessRuns(uint64_t id) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(id));
  // Access denied means that the process exists but may not be opened by us, so it counts as
  // running.
  if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
  // An ended process can still be opened while someone holds a handle to it. Its handle is
  // signalled from then on, so a wait of zero times out only for one that still runs.
  bool runs = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  CloseHandle(process);
  return runs;
}
