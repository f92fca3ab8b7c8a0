#include "raro-rev/pack/LibraryConsole.h"

#include <cerrno>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <system_error>

#include "raro-rev/system/InFlight.h"
#include "raro-rev/system/StandardOutput.h"
#include "raro-rev/system/ToolSystem.h"

namespace {

// An entry number is a line of decimal digits no larger than the largest 32-bit entry index.
// True with *number for such a line; any other line (longer digit runs included) is a message.
bool ParseEntryNumber(const std::string& line, int64_t* number) {
  if (line.empty() || line.size() > 10) return false;
  int64_t value = 0;
  for (char c : line) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value > 0xFFFFFFFFLL) return false;
  *number = value;
  return true;
}

// Takes the lines of `chunk` that `pending` completes: a number is noted (and forwarded when
// asked), any other line kept as a message; the part after the last line end stays pending.
void TakeLines(LibraryConsole* console, std::string* pending, const char* chunk, size_t size) {
  pending->append(chunk, size);
  size_t begin = 0, end;
  while ((end = pending->find('\n', begin)) != std::string::npos) {
    std::string line = pending->substr(begin, end - begin);
    begin = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    int64_t number = 0;
    if (ParseEntryNumber(line, &number)) {
      console->last_number = number;
      if (console->forward_numbers) {
        line += '\n';
        // When the tool's own output went away, the call goes on regardless, and fails after.
        if (!WriteDescriptor(console->saved_stdout, line.data(), line.size())) {
          NoteStandardOutputFailure(errno);
        }
      }
    } else {
      console->messages.push_back(line);
    }
  }
  pending->erase(0, begin);
}

// Reads `fd` to its end through TakeLines; a last line without a line end is a message. Lines
// that cannot be kept for want of memory are read and dropped, so that the library never waits on
// a full pipe, and the loss is noted.
void ReadLines(LibraryConsole* console, int fd) {
  std::string pending;
  char chunk[65536];
  for (;;) {
    long n = ReadDescriptor(fd, chunk, sizeof(chunk));
    if (n <= 0) break;
    try {
      TakeLines(console, &pending, chunk, static_cast<size_t>(n));
    } catch (const std::exception&) {
      console->lines_lost = true;
      pending.clear();
      pending.shrink_to_fit();
    }
  }
  try {
    if (!pending.empty()) console->messages.push_back(pending);
  } catch (const std::exception&) {
    console->lines_lost = true;
  }
}

// Starts the reader of the pipe `read_end`. False, with *why, when the system gives no thread.
bool StartReader(LibraryConsole* console, int read_end, std::string* why) {
  // The reader takes no interrupt: their handler runs on the main thread, which then writes
  // nothing more while it undoes.
  try {
    console->reader = StartThreadWithoutInterrupts([=] { ReadLines(console, read_end); });
    return true;
  } catch (const std::system_error& e) {
    *why = e.code().message();
  } catch (const std::exception& e) {
    *why = e.what();
  }
  return false;
}

}  // namespace

LibraryConsole::~LibraryConsole() { FinishLibraryConsole(this); }

bool StartLibraryConsole(LibraryConsole* console, bool forward_numbers, std::string* error) {
  // With nothing to forward, what the library prints is read once the call is over, from a
  // file of the process's own: no thread wakes for each of its lines.
  int scratch = forward_numbers ? -1 : OpenScratchDescriptor();
  int ends[2] = {-1, scratch};
  if (scratch < 0 && !MakePipe(ends)) {
    *error = "cannot make a pipe for the library's output: " + LastErrorText();
    return false;
  }
  int null_in = OpenNullDevice();
  std::cout.flush();
  fflush(stdout);
  console->saved_stdout = DuplicateDescriptor(kStdoutDescriptor);
  console->saved_stdin = DuplicateDescriptor(kStdinDescriptor);
  console->forward_numbers = forward_numbers;
  console->messages.clear();
  console->last_number = -1;
  console->lines_lost = false;
  // The reader starts before standard output is moved. A system that gives no thread leaves the
  // one-thread way: a file read once the call is over (entry numbers then come all at once).
  bool reading = false;
  std::string no_thread;
  if (ends[0] >= 0 && null_in >= 0 && console->saved_stdout >= 0) {
    reading = StartReader(console, ends[0], &no_thread);
    if (!reading) {
      CloseDescriptor(ends[0]);
      CloseDescriptor(ends[1]);
      ends[0] = -1;
      scratch = OpenScratchDescriptor();
      if (scratch < 0) scratch = OpenScratchFile();
      ends[1] = scratch;
    }
  }
  if (null_in < 0 || console->saved_stdout < 0 || ends[1] < 0 ||
      ReplaceDescriptor(ends[1], kStdoutDescriptor) < 0) {
    *error = ends[1] < 0 ? "cannot start a thread to read the library's output (" + no_thread +
                               "), nor make a file for it: " + LastErrorText()
                         : "cannot redirect the library's output: " + LastErrorText();
    if (console->saved_stdout >= 0) CloseDescriptor(console->saved_stdout);
    if (console->saved_stdin >= 0) CloseDescriptor(console->saved_stdin);
    if (null_in >= 0) CloseDescriptor(null_in);
    // With the pipe's write end closed, the reader meets the pipe's end and stops.
    if (ends[1] >= 0) CloseDescriptor(ends[1]);
    if (reading) console->reader.join();
    if (ends[0] >= 0) CloseDescriptor(ends[0]);
    console->saved_stdout = console->saved_stdin = -1;
    return false;
  }
  ReplaceDescriptor(null_in, kStdinDescriptor);
  CloseDescriptor(null_in);
  console->active = true;
  if (scratch >= 0) {
    console->scratch = scratch;
    // A module that shares this process's C++ runtime prints into its std::cout: held in
    // memory, its lines cost no system call each. One with a runtime of its own writes to the
    // file.
    console->saved_cout = std::cout.rdbuf(&console->held);
    return true;
  }
  CloseDescriptor(ends[1]);
  console->pipe_read = ends[0];
  return true;
}

void FinishLibraryConsole(LibraryConsole* console) {
  if (!console->active) return;
  std::cout.flush();
  fflush(stdout);
  // Closing the pipe's last write end ends the reader, which still forwards to saved_stdout.
  ReplaceDescriptor(console->saved_stdout, kStdoutDescriptor);
  if (console->scratch >= 0) {
    std::cout.rdbuf(console->saved_cout);
    console->saved_cout = nullptr;
    // A file that cannot be read back gives no lines: the call is judged by its callbacks.
    if (RewindDescriptor(console->scratch)) ReadLines(console, console->scratch);
    try {
      std::string held = console->held.str();
      console->held.str(std::string());
      std::string pending;
      TakeLines(console, &pending, held.data(), held.size());
      if (!pending.empty()) console->messages.push_back(pending);
    } catch (const std::exception&) {
      console->lines_lost = true;
    }
    CloseDescriptor(console->scratch);
  } else {
    // Only a reader that started is waited for; its pipe is closed all the same.
    if (console->reader.joinable()) console->reader.join();
    CloseDescriptor(console->pipe_read);
  }
  CloseDescriptor(console->saved_stdout);
  if (console->saved_stdin >= 0) {
    ReplaceDescriptor(console->saved_stdin, kStdinDescriptor);
    CloseDescriptor(console->saved_stdin);
  }
  console->saved_stdout = console->saved_stdin = console->pipe_read = console->scratch = -1;
  console->active = false;
}
