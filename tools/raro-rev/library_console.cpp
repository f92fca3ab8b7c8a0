#include "tools/raro-rev/LibraryConsole.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool IsNumberLine(const std::string& line) {
  if (line.empty()) return false;
  for (char c : line) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

void WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the tool's own output went away; the call goes on regardless
    data += n;
    size -= static_cast<size_t>(n);
  }
}

void ReadLines(LibraryConsole* console) {
  std::string pending;
  char chunk[4096];
  for (;;) {
    ssize_t n = read(console->pipe_read, chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(chunk, static_cast<size_t>(n));
    size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (IsNumberLine(line)) {
        console->last_number = std::stoll(line);
        if (console->forward_numbers) {
          line += '\n';
          WriteAll(console->saved_stdout, line.data(), line.size());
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
  if (pipe(ends) != 0) {
    *error = std::string("cannot make a pipe for the library's output: ") + strerror(errno);
    return false;
  }
  int null_in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  std::cout.flush();
  fflush(stdout);
  console->saved_stdout = dup(STDOUT_FILENO);
  console->saved_stdin = dup(STDIN_FILENO);
  if (null_in < 0 || console->saved_stdout < 0 || dup2(ends[1], STDOUT_FILENO) < 0) {
    *error = std::string("cannot redirect the library's output: ") + strerror(errno);
    if (console->saved_stdout >= 0) close(console->saved_stdout);
    if (console->saved_stdin >= 0) close(console->saved_stdin);
    if (null_in >= 0) close(null_in);
    close(ends[0]);
    close(ends[1]);
    console->saved_stdout = console->saved_stdin = -1;
    return false;
  }
  close(ends[1]);
  dup2(null_in, STDIN_FILENO);
  close(null_in);
  console->pipe_read = ends[0];
  console->forward_numbers = forward_numbers;
  console->messages.clear();
  console->last_number = -1;
  console->reader = std::thread(ReadLines, console);
  console->active = true;
  return true;
}

void FinishLibraryConsole(LibraryConsole* console) {
  if (!console->active) return;
  std::cout.flush();
  fflush(stdout);
  // Closing the pipe's last write end ends the reader, which still forwards to saved_stdout.
  dup2(console->saved_stdout, STDOUT_FILENO);
  console->reader.join();
  close(console->saved_stdout);
  close(console->pipe_read);
  if (console->saved_stdin >= 0) {
    dup2(console->saved_stdin, STDIN_FILENO);
    close(console->saved_stdin);
  }
  console->saved_stdout = console->saved_stdin = console->pipe_read = -1;
  console->active = false;
}

int ToolStdout(const LibraryConsole& console) {
  return console.active ? console.saved_stdout : STDOUT_FILENO;
}
