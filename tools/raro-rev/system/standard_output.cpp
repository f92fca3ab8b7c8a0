/*
 * Keeps the errno of the first failed write to standard output and turns it into a message when
 * asked. StandardOutputWritten flushes both the C++ and the C stream first, so that buffered text
 * which cannot be written is noticed too.
 */
#include "tools/raro-rev/system/StandardOutput.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

std::atomic<int> g_failure{0};  // errno of the first failed write; 0 while none failed

}  // namespace

void NoteStandardOutputFailure(int error_number) {
  int none = 0;
  // The exchange succeeds only while the value is 0, so later failures do not hide the first. An
  // unknown error is stored as EIO, because 0 means no failure.
  g_failure.compare_exchange_strong(none, error_number == 0 ? EIO : error_number);
}

bool StandardOutputWritten(std::string* error) {
  errno = 0;
  std::cout.flush();
  if (!std::cout) NoteStandardOutputFailure(errno);
  errno = 0;
  if (fflush(stdout) != 0 || ferror(stdout)) NoteStandardOutputFailure(errno);
  int failure = g_failure.load();
  if (failure == 0) return true;
  *error = std::string("cannot write standard output: ") + strerror(failure);
  return false;
}
