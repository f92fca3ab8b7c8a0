// Durable replacement of files over POSIX: fsync of the file and of its folder (syncfs of the
// volume for many files at once on Linux), fchmod and fchown, rename; and the table of the
// tool's file calls (ToolFileCalls.h) over the system's own.
#include "raro-rev/system/DiskWrites.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "raro-rev/system/ToolFileCalls.h"

namespace {

bool Failed(std::string* error) {
  *error = strerror(errno);
  return false;
}

bool SystemOpenNew(const std::string& path, intptr_t* file, std::string* error) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return Failed(error);
  *file = fd;
  return true;
}

bool SystemOpenExisting(const std::string& path, bool for_cut, intptr_t* file,
                        std::string* error) {
  int fd = open(path.empty() ? "." : path.c_str(), (for_cut ? O_WRONLY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return Failed(error);
  *file = fd;
  return true;
}

bool SystemWrite(intptr_t file, const char* data, size_t size, std::string* error) {
  while (size > 0) {
    ssize_t n = write(static_cast<int>(file), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return Failed(error);
    if (n == 0) {
      *error = strerror(ENOSPC);
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// fsync retried when a signal interrupts it.
bool SystemFlush(intptr_t file, std::string* error) {
  while (fsync(static_cast<int>(file)) != 0) {
    if (errno != EINTR) return Failed(error);
  }
  return true;
}

bool SystemCut(intptr_t file, uint64_t size, std::string* error) {
  while (ftruncate(static_cast<int>(file), static_cast<off_t>(size)) != 0) {
    if (errno != EINTR) return Failed(error);
  }
  return true;
}

void SystemClose(intptr_t file) { close(static_cast<int>(file)); }

bool SystemFlushFolder(const std::string& folder, std::string* error) {
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed(error);
  int result;
  while ((result = fsync(fd)) != 0 && errno == EINTR) {
  }
  int why = errno;
  close(fd);
  // Some file systems take no fsync of a folder; their renames are as durable as they get.
  if (result != 0 && why != EINVAL && why != ENOTSUP) {
    *error = strerror(why);
    return false;
  }
  return true;
}

bool SystemFlushVolume(const std::string& folder, std::string* error) {
#ifdef __linux__
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failed(error);
  int result;
  while ((result = syncfs(fd)) != 0 && errno == EINTR) {
  }
  int why = errno;
  close(fd);
  if (result != 0) {
    *error = strerror(why);
    return false;
  }
  return true;
#else
  (void)folder;
  error->clear();
  return false;
#endif
}

bool SystemRename(const std::string& from, const std::string& to, std::string* error) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  return Failed(error);
}

bool SystemRemove(const std::string& path, std::string* error) {
  if (unlink(path.c_str()) == 0 || errno == ENOENT) return true;
  return Failed(error);
}

bool SystemLink(const std::string& existing, const std::string& name, std::string* error) {
  if (link(existing.c_str(), name.c_str()) == 0) return true;
  return Failed(error);
}

}  // namespace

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
  if (g_tool_file_calls.flush_folder(folder.empty() ? "." : folder, &why)) return true;
  *error = "cannot write the folder '" + folder + "' to the disk: " + why;
  return false;
}

bool VolumeFlushAvailable() {
#ifdef __linux__
  return true;
#else
  return false;
#endif
}

void CopyOwnerAndMode(const std::string& from, const std::string& to) {
  struct stat old;
  if (stat(from.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) return;
  int fd = open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  // Owner first: a change of owner may clear the set-id bits that the mode then puts back.
  if (fchown(fd, old.st_uid, old.st_gid) != 0) {
    // Not the owner's to give away (EPERM): at least the group, where we belong to it.
    if (fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
    }
  }
  if (fchmod(fd, old.st_mode & 07777) != 0) {
  }
  close(fd);
}

bool RenameOver(const std::string& from, const std::string& to, std::string* error) {
  return g_tool_file_calls.rename(from, to, error);
}

uint64_t CurrentProcessId() {
  // Asked for every temporary file's name; the tool never forks.
  static const uint64_t id = static_cast<uint64_t>(getpid());
  return id;
}

bool ProcessRuns(uint64_t id) {
  if (id == 0 || id > static_cast<uint64_t>(INT32_MAX)) return false;
  return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}
