// The tool's system calls over POSIX.
#include "raro-rev/system/ToolSystem.h"

#include "raro-rev/system/PiecedOutput.h"
#include "raro-rev/system/StandardOutput.h"
#include "platform/System.h"  // the file system's letter-case rule, shared with the library

#include <dlfcn.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <iostream>

const char kModuleFileName[] = "Raro_REV.so";

std::string ExecutableFolder() {
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (n <= 0) return "";
  // readlink writes no closing zero, so the string is built from the returned length.
  std::string path(self, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  // Cuts at the last slash but keeps it for a program in the root folder: "/tool" gives "/", since
  // an empty result means the folder is unknown.
  return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
}

void* LoadModuleExport(const std::string& path, const char* name, std::string* error) {
  // A name without a slash would be looked up on the library path; the user means a file.
  std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  // RTLD_NOW makes unresolved symbols fail here, with a message, and not at a later call. The
  // module stays loaded after success, because the returned symbol points into it.
  void* module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    *error = "cannot load the module '" + path + "': " + (why ? why : "unknown reason");
    return nullptr;
  }
  void* symbol = dlsym(module, name);
  if (symbol == nullptr) {
    *error = "the module '" + path + "' does not export " + name;
    return nullptr;
  }
  return symbol;
}

// Stream 2 is standard error; every other number is taken as standard output.
bool IsTerminal(int stream) { return isatty(stream == 2 ? STDERR_FILENO : STDOUT_FILENO) == 1; }

bool GetFileIdentity(const std::string& path, FileIdentity* id) {
  struct stat st;
  // stat follows links, so a link and its target give the same identity. An inode number is unique
  // only within its device, which is why both are kept.
  if (stat(path.c_str(), &st) != 0) return false;
  id->volume = static_cast<uint64_t>(st.st_dev);
  id->file = static_cast<uint64_t>(st.st_ino);
  return true;
}

bool GetFileStamp(const std::string& path, FileStamp* stamp) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return false;
  stamp->id.volume = static_cast<uint64_t>(st.st_dev);
  stamp->id.file = static_cast<uint64_t>(st.st_ino);
  stamp->size = static_cast<uint64_t>(st.st_size);
  // Joined into nanoseconds: 2 seconds and 5 nanoseconds give 2000000005.
  stamp->modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

LockResult TryLockFile(const std::string& path, FileLock* lock, std::string* error) {
  // Read-only, so that any file the user may read can be locked; O_NONBLOCK so that a pipe that
  // took the name meanwhile never holds the open.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    *error = "cannot lock '" + path + "': " + strerror(errno);
    return LockResult::kFailed;
  }
  struct stat st;
  // Asks the open descriptor and not the name, so the answer is about the very file that will be
  // locked, even if the name has changed hands.
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode))) {
    close(fd);
    *error = "cannot lock '" + path + "': it is not a regular file or folder";
    return LockResult::kFailed;
  }
  // A flock belongs to the open file, not to the process's opens of the name: the library's own
  // opens and closes of the file leave it held.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // Saved first, because close may change errno.
    int why = errno;
    close(fd);
    // Another holder is an outcome of its own, so the caller can tell a busy file from one that
    // cannot be locked.
    if (why == EWOULDBLOCK) return LockResult::kHeldElsewhere;
    *error = "cannot lock '" + path + "': " + strerror(why);
    return LockResult::kFailed;
  }
  // The lock lasts as long as this descriptor stays open, so it must stay open until
  // ReleaseFileLock closes it.
  lock->handle = fd;
  lock->id.volume = static_cast<uint64_t>(st.st_dev);
  lock->id.file = static_cast<uint64_t>(st.st_ino);
  return LockResult::kLocked;
}

LockResult TryLockName(const std::string& path, const std::string& lock_file, FileLock* lock,
                       std::string* error) {
  const std::string which = "cannot lock '" + path + "' (its lock file '" + lock_file + "')";
  // A holder removes its lock file before it lets the lock go: a file locked here that no longer
  // has the name was let go meanwhile, and the name's present file is tried instead.
  for (int attempt = 0; attempt < 50; ++attempt) {
    // Read-only, which is all a flock needs, so that a lock file another user made can be
    // locked; never through a link.
    int fd = open(lock_file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK |
                                         O_NOCTTY,
                  0666);
    if (fd < 0) {
      *error = which + ": " + strerror(errno);
      return LockResult::kFailed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      int why = errno;
      close(fd);
      if (why == EWOULDBLOCK) return LockResult::kHeldElsewhere;
      *error = which + ": " + strerror(why);
      return LockResult::kFailed;
    }
    struct stat held, named;
    if (fstat(fd, &held) == 0 && lstat(lock_file.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      if (!S_ISREG(held.st_mode)) {
        close(fd);
        *error = which + ": it is not a regular file";
        return LockResult::kFailed;
      }
      lock->handle = fd;
      lock->id.volume = static_cast<uint64_t>(held.st_dev);
      lock->id.file = static_cast<uint64_t>(held.st_ino);
      lock->lock_file = lock_file;
      return LockResult::kLocked;
    }
    close(fd);
  }
  *error = which + ": it keeps being removed and made again";
  return LockResult::kFailed;
}

void ReleaseFileLock(FileLock* lock) {
  if (lock->handle < 0) return;
  // Removed while still held, so that no one else locks the file about to go.
  if (!lock->lock_file.empty()) unlink(lock->lock_file.c_str());
  close(static_cast<int>(lock->handle));
  lock->handle = -1;
  lock->lock_file.clear();
}

bool ListFolder(const std::string& path, std::vector<std::string>* names, std::string* error) {
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) {
    *error = "cannot read the folder '" + path + "': " + strerror(errno);
    return false;
  }
  names->clear();
  // The names come in the folder's own order, which is not sorted; a caller that needs an order
  // sorts them, as StaleTemporaries does.
  while (struct dirent* entry = readdir(dir)) {
    if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
    names->push_back(entry->d_name);
  }
  closedir(dir);
  return true;
}

bool ReadableFileSizesIn(const std::string& folder, const std::vector<std::string>& names,
                         std::vector<int64_t>* sizes) {
  // The sizes run parallel to the names. An entry stays -1 when the file is missing, is not a
  // regular file or cannot be read.
  sizes->assign(names.size(), -1);
  int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return true;  // no folder: no file in it
  for (size_t k = 0; k < names.size(); ++k) {
    struct stat st;
    // Names are looked up from the open folder, so its path is not walked again for each file.
    // Links are followed, and AT_EACCESS checks the effective user, as a real open would.
    if (fstatat(dir, names[k].c_str(), &st, 0) == 0 && S_ISREG(st.st_mode) &&
        faccessat(dir, names[k].c_str(), R_OK, AT_EACCESS) == 0) {
      (*sizes)[k] = static_cast<int64_t>(st.st_size);
    }
  }
  close(dir);
  return true;
}

// No name is reserved for a device here; OutputProblem finds device nodes and pipes by their file
// type instead.
bool NamesDevice(const std::string&) { return false; }

bool IsLinkName(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool FileNamesEqual(const std::string& a, const std::string& b) {
  return a.size() == b.size() && SamePathName(a.c_str(), b.c_str());
}

bool CreateNewFile(const std::string& path, std::string* error) {
  // O_EXCL fails on any existing name, even a link that leads nowhere, and CreateTemporaryBeside
  // relies on this to notice a clash. The process's umask narrows the mode.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) {
    *error = "cannot create '" + path + "': " + strerror(errno);
    return false;
  }
  close(fd);
  return true;
}

bool FreeBytesIn(const std::string& folder, uint64_t* available) {
  struct statvfs volume;
  if (statvfs(folder.c_str(), &volume) != 0) return false;
  *available = static_cast<uint64_t>(volume.f_bavail) * volume.f_frsize;
  return true;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

namespace {

// Standard output: 64 KiB at a time (a line at a time on a terminal), written to descriptor 1
// wherever it is then (the rebuild moves it while it captures the library's output). Not through
// the C stream, whose errno after a failed write is gone by the time it is flushed: the first
// failure is noted with the system's reason (a full disk, a closed pipe), and the stream fails.
// What the C stream holds (printf's lines) goes out first.
class StandardOutputBuffer : public PiecedOutput {
 public:
  StandardOutputBuffer() : PiecedOutput(64 * 1024, isatty(1) == 1, false) {}
  ~StandardOutputBuffer() override { sync(); }

 protected:
  bool Send(const std::string& piece) override {
    fflush(stdout);
    for (size_t at = 0; at < piece.size();) {
      const ssize_t n = write(1, piece.data() + at, piece.size() - at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        NoteStandardOutputFailure(n < 0 ? errno : EIO);
        return false;
      }
      at += static_cast<size_t>(n);
    }
    return true;
  }
};

}  // namespace

void SetUpTextOutput() {
  // The buffer lives as long as the process; the stream uses it to the end.
  std::cout.rdbuf(new StandardOutputBuffer());
}

void KeepOutputBytes() {}

void OpenFilesInBinaryMode() {}

// Any bytes can be a file name here, so they pass unchanged and LibraryPath does not fail on this
// system.
bool ToAnsiBytes(const std::string& text, std::string* bytes) {
  *bytes = text;
  return true;
}

std::string AnsiCodePageName() { return "bytes as given"; }

// Turns "dir\a.bin" into "dir/a.bin". A backslash is an ordinary character in a POSIX name, so the
// result can name another file than the text given.
std::string AsOpenedByLibrary(std::string name) {
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

// The flag is set in the same call that makes the pipe, so a child started by another thread in
// between cannot inherit the ends.
bool MakePipe(int ends[2]) { return pipe2(ends, O_CLOEXEC) == 0; }

int OpenNullDevice() { return open("/dev/null", O_RDONLY | O_CLOEXEC); }

int OpenScratchDescriptor() {
#ifdef MFD_CLOEXEC
  int fd = memfd_create("raro-rev-console", MFD_CLOEXEC);
  if (fd >= 0) return fd;
#endif
  return OpenScratchFile();
}

int OpenScratchFile() {
  FILE* file = tmpfile();
  if (file == nullptr) return -1;
  int fd_copy = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
  fclose(file);
  return fd_copy;
}

bool RewindDescriptor(int fd) { return lseek(fd, 0, SEEK_SET) == 0; }

// The copy does not carry the close-on-exec flag, so a program started later inherits it unless it
// is closed.
int DuplicateDescriptor(int fd) { return dup(fd); }

// Closes whatever `to` was before. The new `to` lacks the close-on-exec flag, which lets a started
// program keep it; when both numbers are equal nothing changes.
int ReplaceDescriptor(int from, int to) { return dup2(from, to); }

long ReadDescriptor(int fd, char* buffer, size_t size) {
  for (;;) {
    ssize_t n = read(fd, buffer, size);
    // A signal may interrupt a read before any data came; that is no error, so it is tried again.
    // The result is 0 at the end of the input and negative on failure, with errno left for
    // LastErrorText.
    if (n < 0 && errno == EINTR) continue;
    return static_cast<long>(n);
  }
}

bool WriteDescriptor(int fd, const char* data, size_t size) {
  while (size > 0) {
    // A pipe or a full buffer may take only part of the data, so the loop goes on with the rest.
    // When it fails, some bytes may already have been written.
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void CloseDescriptor(int fd) { close(fd); }

void UseBinaryMode(int) {}

// Reads errno as it stands, so it has to be called right after the failed call, before another one
// changes it.
std::string LastErrorText() { return strerror(errno); }
