// What every dict command shares: loading its dictionary with a look for errors, its one error
// line, and texts between the command line (UTF-8, or GBK with --raw) and the dictionary (GBK).
#pragma once

#include <string>
#include <utility>

#include "raro_rev/VPHStringDict.h"
#include "raro-rev/Commands.h"
#include "raro-rev/dict/DictFiles.h"
#include "raro-rev/dict/DictOutput.h"
#include "raro-rev/system/FileLocks.h"

// One run of a dict command.
struct DictSession {
  explicit DictSession(std::string name) : command(std::move(name)) {}
  std::string command;  // "show", "add", ...: named in its error line
  std::string hint;     // what the loaded dictionary's errors are; empty when it has none
  std::string note;     // a warning of the command's own, told with the hint
  std::string lost;     // the entries of the file that the load left out; empty when none
  std::string not_gbk;  // the first text of the file that is not GBK; empty when none
  bool allow_errors = false;  // write a file whose texts are not GBK all the same
  CommandLocks locks;   // of the dictionary an in-place edit reads and replaces
};

// Loads `path` into *dict and sets session->hint from its errors. False, after printing the
// command's error line, when it does not load.
bool LoadForCommand(DictSession* session, const std::string& path, VPHStringDict* dict,
                    DictFormat* format);

// As LoadForCommand, for a command that writes a new file from the dictionary: also false,
// after the command's error line, when the load left entries of the file out, which the new
// file would lose, or (unless session->allow_errors) when a text is not GBK, which the game
// would show as garbage.
bool LoadForWriting(DictSession* session, const std::string& path, VPHStringDict* dict,
                    DictFormat* format);

// What the command does with an output file that exists: replace it with --force, else refuse.
ExistingOutput ForOut(const DictOptions& o);

// Prints the command's one error line, "raro-rev: dict COMMAND: what", with the hint behind it,
// and returns kExitFailed.
int FailCommand(const DictSession& session, const std::string& what);

// Ends a command that did everything it was asked: prints the note and the hint, if there are
// any, as one warning line on standard error, and returns kExitOk.
int FinishCommand(const DictSession& session);

// `n` with the word for it: Plural(1, "entry", "entries") is "1 entry", for 2 "2 entries".
std::string Plural(size_t n, const char* one, const char* many);

// A GBK text as it is printed: raw, or as UTF-8 with control bytes escaped.
std::string Shown(const std::string& gbk, bool raw);

// A UTF-8 text (a PO file's) as a line shows it: quoted, its control characters escaped.
std::string ShownUtf8(const std::string& utf8);

// A command-line text as the dictionary holds it: UTF-8 made GBK; with `raw`, the bytes the
// system hands a program (as they came on POSIX, in the ANSI code page on Windows: GBK on a
// Chinese system). False with *error when it cannot be converted.
bool Taken(const std::string& arg, bool raw, std::string* gbk, std::string* error);

// The text in the file `path` ("-": standard input) as the dictionary holds it: its bytes without
// one line end (LF or CR LF) at the very end: UTF-8 made GBK, or with `raw` the bytes as they
// stand. False with *error.
bool TakenFromFile(const std::string& path, bool raw, std::string* gbk, std::string* error);
