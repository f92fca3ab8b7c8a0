// Durable replacement of files over POSIX: fsync of the file and of its folder, fchmod and
// fchown, rename.
#include "tools/raro-rev/system/DiskWrites.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// fsync retried when a signal interrupts it.
bool SyncDescriptor(int fd) {
  while (fsync(fd) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

}  // namespace

bool FlushFileToDisk(const std::string& path, std::string* error) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open '" + path + "' to write it to the disk: " + strerror(errno);
    return false;
  }
  bool synced = SyncDescriptor(fd);
  int why = errno;
  close(fd);
  if (!synced) {
    *error = "cannot write '" + path + "' to the disk: " + strerror(why);
    return false;
  }
  return true;
}

bool FlushFolderToDisk(const std::string& folder, std::string* error) {
  int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot open the folder '" + folder + "' to write it to the disk: " + strerror(errno);
    return false;
  }
  bool synced = SyncDescriptor(fd);
  int why = errno;
  close(fd);
  // Some file systems take no fsync of a folder; their renames are as durable as they get.
  if (!synced && why != EINVAL && why != ENOTSUP) {
    *error = "cannot write the folder '" + folder + "' to the disk: " + strerror(why);
    return false;
  }
  return true;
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
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  *error = strerror(errno);
  return false;
}

uint64_t CurrentProcessId() { return static_cast<uint64_t>(getpid()); }

bool ProcessRuns(uint64_t id) {
  if (id == 0 || id > static_cast<uint64_t>(INT32_MAX)) return false;
  return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}
