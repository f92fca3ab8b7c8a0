// The interrupting signals over POSIX: SIGINT, SIGTERM and SIGHUP undo what is in flight and end
// the process with 128 + the signal's number; SIGPIPE is ignored, so that a write to a closed
// pipe fails with EPIPE and the command ends as on any failed write.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "tools/raro-rev/system/InFlight.h"
#include "tools/raro-rev/system/ToolSystem.h"

namespace {

const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterrupt(int signal_number) {
  int saved = errno;
  static char line[8192];
  // WriteDescriptor calls only write(), which a signal handler may.
  WriteDescriptor(STDERR_FILENO, line, UndoAllForInterrupt(line, sizeof(line)));
  errno = saved;
  _exit(128 + signal_number);
}

sigset_t InterruptSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : kInterrupts) sigaddset(&set, s);
  return set;
}

}  // namespace

void InstallInterruptHandlers() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, nullptr);

  struct sigaction action = {};
  action.sa_handler = OnInterrupt;
  // One handler at a time: a second signal waits, and the first one's _exit ends it.
  action.sa_mask = InterruptSet();
  for (int s : kInterrupts) {
    struct sigaction old;
    // A signal ignored when the process started (nohup, a shell's background job) stays ignored.
    if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    sigaction(s, &action, nullptr);
  }
}

void HoldInterrupts() {
  sigset_t set = InterruptSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void ResumeInterrupts() {
  sigset_t set = InterruptSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void PreparePlatformPath(InFlightItem*) {}

bool UndoItemNow(const InFlightItem& item) {
  const char* path = item.path.c_str();
  if (item.kind == UndoKind::kRemove) return unlink(path) == 0 || errno == ENOENT;
  int fd = open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool cut = ftruncate(fd, static_cast<off_t>(item.size)) == 0;
  close(fd);
  return cut;
}
