// What the library prints while the tool calls it: standard output is a pipe for the length of
// the call, read line by line on a thread of its own, when entry numbers go on to the tool's own
// standard output; when they are kept quiet, a file of the process's own that is read after the
// call (a pipe where the system has no such file). Where no thread can be started, a file serves
// either way, and the numbers go on once the call is over. Every other line (a GBK message) is
// kept.
// Standard input is the null device meanwhile, so a console pause of the library never waits.
#pragma once

#include <cstdint>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

struct LibraryConsole {
  bool active = false;
  bool forward_numbers = false;
  int saved_stdout = -1;
  int saved_stdin = -1;
  int pipe_read = -1;
  int scratch = -1;  // the file standard output goes to instead of the pipe
  std::stringbuf held;                  // std::cout's lines meanwhile, with the file
  std::streambuf* saved_cout = nullptr;  // std::cout's own buffer
  std::thread reader;
  // Filled by the reader (or from the file); read them only after FinishLibraryConsole.
  std::vector<std::string> messages;  // non-number lines, without their line end
  int64_t last_number = -1;           // the last entry number printed, -1 for none
  bool lines_lost = false;  // memory ran out for some of the lines, which were dropped

  LibraryConsole() = default;
  LibraryConsole(const LibraryConsole&) = delete;
  LibraryConsole& operator=(const LibraryConsole&) = delete;
  ~LibraryConsole();
};

// Points standard output at the pipe (or file) and standard input at the null device. True when
// both are in place; false (with *error, one line, nothing changed and no thread left running)
// when a pipe, file or descriptor cannot be had.
bool StartLibraryConsole(LibraryConsole* console, bool forward_numbers, std::string* error);

// Flushes what was printed, puts standard output and input back and waits for the reader (or
// reads the file). Does nothing when the console is not active. Throws nothing.
void FinishLibraryConsole(LibraryConsole* console);
