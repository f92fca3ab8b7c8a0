// The Win32 calls of Win32.h over POSIX.
//
// Handles are file descriptors. Paths are copied into a fixed buffer with '\' turned into '/',
// so nothing here allocates. Share modes are not emulated: POSIX has no mandatory locks, so a
// reader and a writer of one file never shut each other out here as they do on Windows.
#include "platform/Win32.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Copies `path` into `out` with backslashes made slashes; false when it does not fit.
bool ToPosixPath(LPCSTR path, char (&out)[PATH_MAX]) {
  if (path == nullptr) return false;
  size_t n = strlen(path);
  if (n >= sizeof(out)) {
    errno = ENAMETOOLONG;
    return false;
  }
  for (size_t i = 0; i < n; ++i) out[i] = path[i] == '\\' ? '/' : path[i];
  out[n] = '\0';
  return true;
}

int ToFd(HANDLE handle) { return static_cast<int>(reinterpret_cast<intptr_t>(handle)); }

int OpenFlags(DWORD access, DWORD disposition) {
  int flags = O_CLOEXEC;
  bool read = (access & GENERIC_READ) != 0;
  bool write = (access & GENERIC_WRITE) != 0;
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (disposition) {
    case CREATE_NEW: return flags | O_CREAT | O_EXCL;
    case CREATE_ALWAYS: return flags | O_CREAT | O_TRUNC;
    case OPEN_EXISTING: return flags;
    case OPEN_ALWAYS: return flags | O_CREAT;
    case TRUNCATE_EXISTING: return flags | O_TRUNC;
    default: return -1;
  }
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD /*share*/, void* /*security*/,
                   DWORD disposition, DWORD /*flags*/, HANDLE /*template_file*/) {
  char posix_path[PATH_MAX];
  if (!ToPosixPath(path, posix_path)) return INVALID_HANDLE_VALUE;
  int flags = OpenFlags(access, disposition);
  if (flags == -1) return INVALID_HANDLE_VALUE;
  int fd;
  do {
    fd = open(posix_path, flags, 0666);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) return INVALID_HANDLE_VALUE;
  // Windows refuses to open a folder as a file; POSIX lets a folder be opened for reading (for
  // writing, open has already refused it with EISDIR, so no fstat is spent on a write).
  struct stat st;
  if ((access & GENERIC_WRITE) == 0 && (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))) {
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

DWORD GetFileSize(HANDLE file, DWORD* high) {
  struct stat st;
  if (fstat(ToFd(file), &st) != 0) return INVALID_FILE_SIZE;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (high != nullptr) *high = static_cast<DWORD>(size >> 32);
  return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  // Without a high part the distance is a signed 32-bit value, as on Windows.
  int64_t offset = distance_high != nullptr
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(
                                                   *distance_high))
                                               << 32) |
                                              static_cast<uint32_t>(distance))
                       : static_cast<int64_t>(distance);
  int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  off_t position = lseek(ToFd(file), static_cast<off_t>(offset), whence);
  if (position == static_cast<off_t>(-1)) return INVALID_SET_FILE_POINTER;
  uint64_t unsigned_position = static_cast<uint64_t>(position);
  if (distance_high != nullptr) *distance_high = static_cast<LONG>(unsigned_position >> 32);
  return static_cast<DWORD>(unsigned_position);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD length, DWORD* read_count, void* /*overlapped*/) {
  // A Windows read of a disk file returns short only at the end of the file.
  DWORD total = 0;
  char* out = static_cast<char*>(buffer);
  while (total < length) {
    ssize_t got = read(ToFd(file), out + total, length - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (read_count != nullptr) *read_count = total;
      return 0;
    }
    if (got == 0) break;
    total += static_cast<DWORD>(got);
  }
  if (read_count != nullptr) *read_count = total;
  return 1;
}

BOOL WriteFile(HANDLE file, const void* data, DWORD length, DWORD* written,
               void* /*overlapped*/) {
  DWORD total = 0;
  const char* in = static_cast<const char*>(data);
  while (total < length) {
    ssize_t put = write(ToFd(file), in + total, length - total);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (written != nullptr) *written = total;
      return 0;
    }
    total += static_cast<DWORD>(put);
  }
  if (written != nullptr) *written = total;
  return 1;
}

BOOL SetFileAttributesA(LPCSTR path, DWORD attributes) {
  char posix_path[PATH_MAX];
  if (!ToPosixPath(path, posix_path)) return 0;
  struct stat st;
  if (stat(posix_path, &st) != 0) return 0;
  mode_t mode = st.st_mode & 07777;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  } else {
    mode |= S_IWUSR;
  }
  // Nothing to clear: no chmod, which would only dirty the inode once for every write.
  if (mode == (st.st_mode & 07777)) return 1;
  return chmod(posix_path, mode) == 0;
}

BOOL CloseHandle(HANDLE handle) { return close(ToFd(handle)) == 0; }

BOOL CreateDirectoryA(LPCSTR path, void* /*security*/) {
  char posix_path[PATH_MAX];
  if (!ToPosixPath(path, posix_path)) return 0;
  return mkdir(posix_path, 0777) == 0;
}

DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer) {
  char cwd[PATH_MAX];
  if (getcwd(cwd, sizeof(cwd)) == nullptr) return 0;
  DWORD length = static_cast<DWORD>(strlen(cwd));
  if (buffer == nullptr || size <= length) return length + 1;
  memcpy(buffer, cwd, length + 1);
  return length;
}

void GetSystemTime(SYSTEMTIME* time) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm utc;
  gmtime_r(&now.tv_sec, &utc);
  time->wYear = static_cast<WORD>(utc.tm_year + 1900);
  time->wMonth = static_cast<WORD>(utc.tm_mon + 1);
  time->wDayOfWeek = static_cast<WORD>(utc.tm_wday);
  time->wDay = static_cast<WORD>(utc.tm_mday);
  time->wHour = static_cast<WORD>(utc.tm_hour);
  time->wMinute = static_cast<WORD>(utc.tm_min);
  time->wSecond = static_cast<WORD>(utc.tm_sec);
  time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

void ConsolePause() {
  // What cmd's PAUSE prints; no shell is started for it.
  fputs("Press any key to continue . . . ", stdout);
  fflush(stdout);
  char key;
  while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
  }
  fputs("\n", stdout);
  fflush(stdout);
}

void AdviseLargeBlock(void* block, size_t size) {
  // Huge pages cut the page faults of a fresh 100 MB block 512-fold. Only whole pages inside the
  // block are advised; a block too small for one huge page is left alone.
  constexpr uintptr_t kHugePage = 2u << 20;
  if (size < 2 * kHugePage) return;
  uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
