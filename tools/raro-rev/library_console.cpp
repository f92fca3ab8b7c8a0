#include "tools/raro-rev/LibraryConsole.h"

#include <cerrno>
#include <cstdio>
#include <iostream>

#include "tools/raro-rev/InFlight.h"
#include "tools/raro-rev/StandardOutput.h"
#include "tools/raro-rev/ToolSystem.h"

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

void ReadLines(LibraryConsole* console) {
  std::string pending;
  char chunk[4096];
  for (;;) {
    long n = ReadDescriptor(console->pipe_read, chunk, sizeof(chunk));
    if (n <= 0) break;
    pending.append(chunk, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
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
  }
  if (!pending.empty()) console->messages.push_back(pending);
}

}  // namespace

LibraryConsole::~LibraryConsole() { FinishLibraryConsole(this); }

bool StartLibraryConsole(LibraryConsole* console, bool forward_numbers, std::string* error) {
  int ends[2];
  if (!MakePipe(ends)) {
    *error = "cannot make a pipe for the library's output: " + LastErrorText();
    return false;
  }
  int null_in = OpenNullDevice();
  std::cout.flush();
  fflush(stdout);
  console->saved_stdout = DuplicateDescriptor(kStdoutDescriptor);
  console->saved_stdin = DuplicateDescriptor(kStdinDescriptor);
  if (null_in < 0 || console->saved_stdout < 0 ||
      ReplaceDescriptor(ends[1], kStdoutDescriptor) < 0) {
    *error = "cannot redirect the library's output: " + LastErrorText();
    if (console->saved_stdout >= 0) CloseDescriptor(console->saved_stdout);
    if (console->saved_stdin >= 0) CloseDescriptor(console->saved_stdin);
    if (null_in >= 0) CloseDescriptor(null_in);
    CloseDescriptor(ends[0]);
    CloseDescriptor(ends[1]);
    console->saved_stdout = console->saved_stdin = -1;
    return false;
  }
  CloseDescriptor(ends[1]);
  ReplaceDescriptor(null_in, kStdinDescriptor);
  CloseDescriptor(null_in);
  console->pipe_read = ends[0];
  console->forward_numbers = forward_numbers;
  console->messages.clear();
  console->last_number = -1;
  // The reader takes no interrupt: its handler runs on the main thread, which then writes
  // nothing more while it undoes.
  HoldInterrupts();
  console->reader = std::thread(ReadLines, console);
  ResumeInterrupts();
  console->active = true;
  return true;
}

void FinishLibraryConsole(LibraryConsole* console) {
  if (!console->active) return;
  std::cout.flush();
  fflush(stdout);
  // Closing the pipe's last write end ends the reader, which still forwards to saved_stdout.
  ReplaceDescriptor(console->saved_stdout, kStdoutDescriptor);
  console->reader.join();
  CloseDescriptor(console->saved_stdout);
  CloseDescriptor(console->pipe_read);
  if (console->saved_stdin >= 0) {
    ReplaceDescriptor(console->saved_stdin, kStdinDescriptor);
    CloseDescriptor(console->saved_stdin);
  }
  console->saved_stdout = console->saved_stdin = console->pipe_read = -1;
  console->active = false;
}

int ToolStdout(const LibraryConsole& console) {
  return console.active ? console.saved_stdout : kStdoutDescriptor;
}
