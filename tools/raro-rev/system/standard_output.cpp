#include "raro-rev/system/StandardOutput.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>

namespace {

// errno of the first failed write; 0 while none failed, kReasonGiven when g_reason says it.
std::atomic<int> g_failure{0};
constexpr int kReasonGiven = -1;
std::mutex g_reason_lock;
std::string g_reason;

}  // namespace

void NoteStandardOutputFailure(int error_number) {
  int none = 0;
  // The exchange succeeds only while the value is 0, so later failures do not hide the first. An
  // unknown error is stored as EIO, because 0 means no failure.
  g_failure.compare_exchange_strong(none, error_number == 0 ? EIO : error_number);
}

void NoteStandardOutputFailureReason(const std::string& reason) {
  std::lock_guard<std::mutex> hold(g_reason_lock);
  int none = 0;
  if (g_failure.compare_exchange_strong(none, kReasonGiven)) g_reason = reason;
}

bool StandardOutputWritten(std::string* error) {
  errno = 0;
  std::cout.flush();
  if (!std::cout) NoteStandardOutputFailure(errno);
  errno = 0;
  if (fflush(stdout) != 0 || ferror(stdout)) NoteStandardOutputFailure(errno);
  int failure = g_failure.load();
  if (failure == 0) return true;
  if (failure == kReasonGiven) {
    std::lock_guard<std::mutex> hold(g_reason_lock);
    *error = "cannot write standard output: " + g_reason;
  } else {
    *error = std::string("cannot write standard output: ") + strerror(failure);
  }
  return false;
}
