// The interrupting signals over POSIX: SIGINT, SIGTERM, SIGHUP and SIGQUIT undo what is in flight
// and then end the process by the same signal, its default action restored, so that a shell
// sees a death by the signal (status 128 + its number) and stops a script or loop as it does for
// any program on Ctrl-C; SIGPIPE is ignored, so that a write to a closed pipe fails with EPIPE and
// the command ends as on any failed write.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "raro-rev/system/InFlight.h"
#include "raro-rev/system/ToolSystem.h"

namespace {

const int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void OnInterrupt(int signal_number) {
  static char line[8192];
  // WriteDescriptor calls only write(), which a signal handler may.
  WriteDescriptor(STDERR_FILENO, line, UndoAllForInterrupt(line, sizeof(line)));
  // Ended by the signal itself: sigaction, raise and pthread_sigmask may be called here. The
  // signal is blocked while its handler runs, so it waits until it is unblocked, and then its
  // default action ends the process; the other interrupts stay blocked, so none of them runs
  // this handler a second time meanwhile.
  struct sigaction default_action = {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  raise(signal_number);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal_number);
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  // Only where the default action does not end the process (it always does for these).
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
  // One handler at a time: a second signal waits, and the first one's raised signal ends it.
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

void InterruptNowAsCtrlC() { raise(SIGINT); }

void ResumeInterrupts() {
  sigset_t set = InterruptSet();
  pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

// The thread starts with the interrupts blocked, as this one has them then; this one gets back
// the mask it had.
std::thread StartThreadWithoutInterrupts(std::function<void()> run) {
  const sigset_t set = InterruptSet();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &set, &before);
  try {
    std::thread thread(std::move(run));
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return thread;
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    throw;
  }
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
