// The Win32 calls of Win32.h over POSIX.
//
// Handles are file descriptors. Paths are copied into a fixed buffer with '\' turned into '/',
// so nothing here allocates (GetFullPathNameA aside). Share modes are not emulated: POSIX has no
// mandatory locks, so a reader and a writer of one file never shut each other out here as they
// do on Windows.
#include "platform/System.h"
#include "platform/Win32.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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
  // Never wait in the open (a FIFO without a writer would block it for good), and never let a
  // terminal become this process's controlling one; both refused right after anyway.
  int flags = O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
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

// What a handle knows beside its descriptor: where it stands, so that reads and writes go through
// pread and pwrite and a seek costs no system call; and the file's size, taken by the fstat that
// every open makes anyway, so that a size query costs none either (kept up to date by this
// handle's own writes). Descriptors past the table work with the plain calls.
//
// A slot is the handle's alone while its descriptor is open, and threads hand it on only through
// the descriptor's number: CloseHandle gives the slot up (a release store of `tracked`) before the
// system may give the number to another thread's open, and CreateFileA takes it (an acquire load)
// before it writes the slot anew, so the new owner's writes come after the last owner's reads.
struct HandleState {
  std::atomic<bool> tracked;
  uint64_t position;
  uint64_t size;
};
constexpr int kTrackedDescriptors = 1024;
HandleState g_handles[kTrackedDescriptors];

HandleState* Tracked(HANDLE handle) {
  int fd = ToFd(handle);
  return fd >= 0 && fd < kTrackedDescriptors &&
                 g_handles[fd].tracked.load(std::memory_order_relaxed)
             ? &g_handles[fd]
             : nullptr;
}

// Makes the slot of `fd`, just opened, this handle's: at position 0, of `size` bytes.
void TakeSlot(int fd, uint64_t size) {
  HandleState& slot = g_handles[fd];
  // Pairs with the release in CloseHandle of whoever had the number before.
  (void)slot.tracked.load(std::memory_order_acquire);
  slot.position = 0;
  slot.size = size;
  slot.tracked.store(true, std::memory_order_relaxed);
}

}  // namespace

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD /*share*/,
                   LPSECURITY_ATTRIBUTES /*security*/, DWORD disposition, DWORD /*flags*/,
                   HANDLE /*template_file*/) {
  char posix_path[PATH_MAX];
  if (!ToPosixPath(path, posix_path)) return INVALID_HANDLE_VALUE;
  bool identity_only = (access & (GENERIC_READ | GENERIC_WRITE)) == 0;
#ifdef O_PATH
  int flags = identity_only ? O_PATH | O_CLOEXEC : OpenFlags(access, disposition);
#else
  int flags = identity_only ? O_RDONLY | O_CLOEXEC | O_NONBLOCK : OpenFlags(access, disposition);
#endif
  if (flags == -1) return INVALID_HANDLE_VALUE;
  int fd;
  do {
    fd = open(posix_path, flags, 0666);
  } while (fd == -1 && errno == EINTR);
  if (fd == -1) return INVALID_HANDLE_VALUE;
  struct stat st;
  if (fstat(fd, &st) != 0 || (!identity_only && !S_ISREG(st.st_mode))) {
    close(fd);
    errno = EACCES;
    return INVALID_HANDLE_VALUE;
  }
  if (fd < kTrackedDescriptors) TakeSlot(fd, static_cast<uint64_t>(st.st_size));
  return reinterpret_cast<HANDLE>(static_cast<intptr_t>(fd));
}

BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size) {
  if (HandleState* state = Tracked(file)) {
    size->QuadPart = static_cast<int64_t>(state->size);
    return 1;
  }
  struct stat st;
  if (fstat(ToFd(file), &st) != 0) return 0;
  size->QuadPart = static_cast<int64_t>(st.st_size);
  return 1;
}

DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method) {
  // Without a high part the distance is a signed 32-bit value, as on Windows.
  int64_t offset = distance_high != nullptr
                       ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(
                                                   *distance_high))
                                               << 32) |
                                              static_cast<uint32_t>(distance))
                       : static_cast<int64_t>(distance);
  uint64_t unsigned_position;
  if (HandleState* state = Tracked(file)) {
    int64_t base = method == FILE_BEGIN     ? 0
                   : method == FILE_CURRENT ? static_cast<int64_t>(state->position)
                                            : static_cast<int64_t>(state->size);
    // Windows refuses a position before the start and leaves the handle where it was.
    if (offset < 0 && base + offset < 0) return INVALID_SET_FILE_POINTER;
    state->position = static_cast<uint64_t>(base + offset);
    unsigned_position = state->position;
  } else {
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
    off_t position = lseek(ToFd(file), static_cast<off_t>(offset), whence);
    if (position == static_cast<off_t>(-1)) return INVALID_SET_FILE_POINTER;
    unsigned_position = static_cast<uint64_t>(position);
  }
  if (distance_high != nullptr) *distance_high = static_cast<LONG>(unsigned_position >> 32);
  return static_cast<DWORD>(unsigned_position);
}

BOOL ReadFile(HANDLE file, void* buffer, DWORD length, DWORD* read_count,
              LPOVERLAPPED /*overlapped*/) {
  // A Windows read of a disk file returns short only at the end of the file.
  HandleState* state = Tracked(file);
  DWORD total = 0;
  BOOL ok = 1;
  char* out = static_cast<char*>(buffer);
  while (total < length) {
    ssize_t got = state != nullptr ? pread(ToFd(file), out + total, length - total,
                                           static_cast<off_t>(state->position + total))
                                   : read(ToFd(file), out + total, length - total);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) ok = 0;
    if (got <= 0) break;
    total += static_cast<DWORD>(got);
  }
  if (state != nullptr) state->position += total;
  if (read_count != nullptr) *read_count = total;
  return ok;
}

BOOL WriteFile(HANDLE file, const void* data, DWORD length, DWORD* written,
               LPOVERLAPPED /*overlapped*/) {
  HandleState* state = Tracked(file);
  DWORD total = 0;
  BOOL ok = 1;
  const char* in = static_cast<const char*>(data);
  while (total < length) {
    ssize_t put = state != nullptr ? pwrite(ToFd(file), in + total, length - total,
                                            static_cast<off_t>(state->position + total))
                                   : write(ToFd(file), in + total, length - total);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      ok = 0;
      break;
    }
    total += static_cast<DWORD>(put);
  }
  if (state != nullptr) {
    state->position += total;
    if (state->position > state->size) state->size = state->position;
  }
  if (written != nullptr) *written = total;
  return ok;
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

BOOL CloseHandle(HANDLE handle) {
  // The slot is cleared before the descriptor is given back: once it is, another thread's open
  // may get the same number and fill the slot anew.
  int fd = ToFd(handle);
  if (fd >= 0 && fd < kTrackedDescriptors) {
    g_handles[fd].tracked.store(false, std::memory_order_release);
  }
  return close(fd) == 0;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES /*security*/) {
  char posix_path[PATH_MAX];
  if (!ToPosixPath(path, posix_path)) return 0;
  return mkdir(posix_path, 0777) == 0;
}

BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information) {
  struct stat st;
  if (information == nullptr || fstat(ToFd(file), &st) != 0) return 0;
  uint64_t device = static_cast<uint64_t>(st.st_dev);
  uint64_t inode = static_cast<uint64_t>(st.st_ino);
  information->dwVolumeSerialNumber = static_cast<DWORD>(device ^ (device >> 32));
  information->nFileIndexHigh = static_cast<DWORD>(inode >> 32);
  information->nFileIndexLow = static_cast<DWORD>(inode);
  return 1;
}

DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* file_part) {
  char joined[PATH_MAX];
  if (!ToPosixPath(name, joined) || joined[0] == '\0') return 0;
  std::string full;
  if (joined[0] != '/') {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd)) == nullptr) return 0;
    full = cwd;
  }
  // Fold the components: "" and "." go, ".." takes the one before it (never past the root).
  std::string folded;
  std::string whole = full + "/" + joined;
  for (size_t at = 0; at <= whole.size();) {
    size_t end = whole.find('/', at);
    if (end == std::string::npos) end = whole.size();
    std::string part = whole.substr(at, end - at);
    if (part == "..") {
      size_t slash = folded.rfind('/');
      folded.erase(slash == std::string::npos ? 0 : slash);
    } else if (!part.empty() && part != ".") {
      folded += "/" + part;
    }
    at = end + 1;
  }
  if (folded.empty()) folded = "/";
  // A name that ends in a separator names a folder and keeps the separator.
  size_t n = strlen(joined);
  if (joined[n - 1] == '/' && folded.back() != '/') folded += '/';
  DWORD length = static_cast<DWORD>(folded.size());
  if (buffer == nullptr || size <= length) return length + 1;
  memcpy(buffer, folded.c_str(), length + 1);
  if (file_part != nullptr) {
    char* slash = strrchr(buffer, '/');
    *file_part = slash != nullptr && slash[1] != '\0' ? slash + 1 : nullptr;
  }
  return length;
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

bool SamePathName(const char* a, const char* b) { return strcmp(a, b) == 0; }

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

// The fault-in's thread, which takes none of the program's signals: its handlers run on the
// program's own threads, as they did before there was this one. Null when no thread can be had.
struct SideThread {
  pthread_t thread;
  void (*run)(void*);
  void* arg;
};

namespace {

void* RunSideThread(void* side) {
  SideThread& t = *static_cast<SideThread*>(side);
  t.run(t.arg);
  return nullptr;
}

SideThread* StartSideThread(void (*run)(void*), void* arg) {
  auto* t = new (std::nothrow) SideThread{pthread_t(), run, arg};
  if (t == nullptr) return nullptr;
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const bool started = pthread_create(&t->thread, nullptr, RunSideThread, t) == 0;
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (started) return t;
  delete t;
  return nullptr;
}

void JoinSideThread(SideThread* thread) {
  if (thread == nullptr) return;
  pthread_join(thread->thread, nullptr);
  delete thread;
}

}  // namespace

// The blocks of FaultInBeside, and the thread that faults them in.
struct PageFaultIn {
  static constexpr size_t kBlocks = 2;
  SideThread* thread;
  std::atomic<bool> stop{false};
  uintptr_t begin[kBlocks];  // page-aligned: what is left of each block
  uintptr_t end[kBlocks];
  size_t count;
};

namespace {

// Faults in the blocks of `arg` (a PageFaultIn) 2 MiB at a time, the block with the smaller part
// done first, until they are whole, the caller stops it or the system refuses.
void FaultInBlocks(void* arg) {
  PageFaultIn& f = *static_cast<PageFaultIn*>(arg);
  constexpr uintptr_t kStep = 2u << 20;
  uintptr_t done[PageFaultIn::kBlocks] = {};
  while (!f.stop.load(std::memory_order_relaxed)) {
    size_t next = f.count;
    double least = 2;
    for (size_t k = 0; k < f.count; ++k) {
      const uintptr_t size = f.end[k] - f.begin[k];
      const double part = size == 0 ? 1 : static_cast<double>(done[k]) / static_cast<double>(size);
      if (part < 1 && part < least) least = part, next = k;
    }
    if (next == f.count) break;
    const uintptr_t at = f.begin[next] + done[next];
    const uintptr_t n = f.end[next] - at < kStep ? f.end[next] - at : kStep;
    if (madvise(reinterpret_cast<void*>(at), n, MADV_POPULATE_WRITE) != 0) break;
    done[next] += n;
  }
}

}  // namespace

PageFaultIn* FaultInBeside(void* const blocks[], const size_t sizes[], size_t count) {
#ifdef MADV_POPULATE_WRITE
  // Below this a thread costs more than the faults it takes on.
  constexpr size_t kWorthAThread = 16u << 20;
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  size_t total = 0;
  for (size_t k = 0; k < count; ++k) total += sizes[k];
  if (count > PageFaultIn::kBlocks || total < kWorthAThread) return nullptr;
  auto* f = new (std::nothrow) PageFaultIn;
  if (f == nullptr) return nullptr;
  f->count = count;
  for (size_t k = 0; k < count; ++k) {
    // The pages that hold the block: those at its ends are the block's allocation's too.
    const uintptr_t at = reinterpret_cast<uintptr_t>(blocks[k]);
    f->begin[k] = at & ~(page - 1);
    f->end[k] = (at + sizes[k] + page - 1) & ~(page - 1);
  }
  f->thread = StartSideThread(FaultInBlocks, f);
  if (f->thread != nullptr) return f;
  delete f;
  return nullptr;
#else
  (void)blocks, (void)sizes, (void)count;
  return nullptr;
#endif
}

void EndFaultIn(PageFaultIn* fault_in) {
  if (fault_in == nullptr) return;
  fault_in->stop.store(true, std::memory_order_relaxed);
  JoinSideThread(fault_in->thread);
  delete fault_in;
}
