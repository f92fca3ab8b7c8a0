/*
 * Carries a dict subcommand from loading its dictionary to its last message and exit status, and
 * converts texts between what the user types or sees and the dictionary's GBK. The loaders fill
 * the session's hint, lost and not_gbk; FailCommand and FinishCommand read the hint afterwards, so
 * a command loads first and ends through one of those two. Both also check whether the printed
 * report reached standard output, which can turn a finished command into a failed one. A loader
 * that returns false has already printed its error, so its caller just returns the failing status.
 */
#include "raro-rev/dict/DictSession.h"

#include <iostream>
#include <new>

#include "dict/DictInternal.h"
#include "raro-rev/Commands.h"
#include "raro-rev/dict/DictCheck.h"
#include "raro-rev/text/GbkText.h"
#include "raro-rev/dict/DictOutput.h"
#include "raro-rev/system/StandardOutput.h"
#include "raro-rev/system/ToolFiles.h"
#include "raro-rev/system/ToolSystem.h"

// A load error and running out of memory both go through FailCommand here, so false means the
// message is out. On true, lost and not_gbk stay in the session for LoadForWriting to judge.
bool LoadForCommand(DictSession* session, const std::string& path, VPHStringDict* dict,
                    DictFormat* format) {
  std::string error;
  try {
    TextLoadAccount account;  // what the load did, for the checks
    if (!LoadDict(path, dict, format, &error, &account)) {
      FailCommand(*session, error);
      return false;
    }
    session->hint =
        DictErrorHint(path, *dict, *format, &session->lost, &session->not_gbk, &account);
    return true;
  } catch (const std::bad_alloc&) {
    uint64_t size = 0;
    std::string ignored;
    RegularFileSize(path, &size, &ignored);
    EmptyDictionary(*dict);  // its memory goes, to have some for the line
    // The exception can come from different points of the load, so the hint is dropped and the
    // line speaks of memory alone.
    session->hint.clear();
    FailCommand(*session, OutOfMemoryReading(path, size));
    return false;
  }
}

// --allow-errors lifts the refusal for texts that are not GBK, but not the one for lost. When both
// are set, the first test steps aside and the lost message is given. A file let through with
// --allow-errors keeps its hint, which FinishCommand prints as a warning.
bool LoadForWriting(DictSession* session, const std::string& path, VPHStringDict* dict,
                    DictFormat* format) {
  if (!LoadForCommand(session, path, dict, format)) return false;
  if (!session->not_gbk.empty() && !session->allow_errors && session->lost.empty()) {
    session->hint.clear();
    FailCommand(*session, "'" + path + "' holds texts that are not GBK (the first: " +
                              session->not_gbk + "); convert the file to GBK (see 'raro-rev dict "
                              "check " + path + "'), or give --allow-errors to write it as it is; "
                              "nothing written");
    return false;
  }
  if (session->lost.empty()) return true;
  session->hint.clear();  // the line names dict check itself
  FailCommand(*session, "'" + path + "': " + session->lost + "; run 'raro-rev dict check " + path +
                            "'; nothing written");
  return false;
}

ExistingOutput ForOut(const DictOptions& o) {
  return o.force ? ExistingOutput::kReplace : ExistingOutput::kRefuse;
}

namespace {

// Empty when what the command printed reached standard output; else why not, and that the files
// it wrote are in place all the same (they are whole: only the report is cut short).
std::string StandardOutputLost() {
  std::string lost;
  if (StandardOutputWritten(&lost)) return "";
  const std::vector<std::string>& written = FilesCommitted();
  for (size_t i = 0; i < written.size(); ++i) {
    // Three files give "; 'a', 'b' and 'c'"; with two, the second is also the last and takes " and
    // ".
    lost += (i == 0 ? "; " : i + 1 == written.size() ? " and " : ", ") + ("'" + written[i] + "'");
  }
  if (!written.empty()) lost += written.size() == 1 ? " is written all the same" :
                                                      " are written all the same";
  return lost;
}

}  // namespace

int FailCommand(const DictSession& session, const std::string& what) {
  const std::string lost = StandardOutputLost();
  PrintError("dict " + session.command + ": " + what +
             (session.hint.empty() ? "" : "; " + session.hint) + (lost.empty() ? "" : "; " + lost));
  return kExitFailed;
}

int FinishCommand(const DictSession& session) {
  const std::string lost = StandardOutputLost();
  // Lost output outranks the note and the hint, which are then not printed. A warning by itself
  // leaves the exit status at success.
  if (!lost.empty()) {
    PrintError("dict " + session.command + ": " + lost);
    return kExitFailed;
  }
  if (!session.note.empty() || !session.hint.empty()) {
    std::string both = session.note;
    if (!session.hint.empty()) both += (both.empty() ? "" : "; ") + session.hint;
    PrintError("dict " + session.command + ": warning: " + both);
  }
  return kExitOk;
}

std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string Shown(const std::string& gbk, bool raw) {
  return raw ? gbk : EscapeControls(GbkToUtf8(gbk));
}

std::string ShownUtf8(const std::string& utf8) { return "'" + EscapeControls(utf8) + "'"; }

bool Taken(const std::string& arg, bool raw, std::string* gbk, std::string* error) {
  if (!raw) return Utf8ToGbk(arg, gbk, error);
  if (ToAnsiBytes(arg, gbk)) return true;
  *error = "'" + arg + "' holds characters that the system's " + AnsiCodePageName() +
           " cannot write (leave out --raw to have it converted to GBK)";
  return false;
}

bool TakenFromFile(const std::string& path, bool raw, std::string* gbk, std::string* error) {
  std::string bytes;
  if (path == "-" ? !ReadStandardInput(&bytes, error) : !ReadCappedFile(path, &bytes, error)) {
    return false;
  }
  // One line end is dropped: "abc\r\n" gives "abc", "abc\n\n" keeps its first newline, and a "\r"
  // with no newline behind it stays.
  if (!bytes.empty() && bytes.back() == '\n') {
    bytes.pop_back();
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  }
  if (bytes.find('\0') != std::string::npos) {
    *error = "'" + path + "' holds a NUL byte, which no dictionary text can hold";
    return false;
  }
  // Raw, the file's bytes are the text: a file never passes through the ANSI code page.
  std::string why;
  // Utf8ToGbk's own message quotes the whole text, here a whole file, so it is dropped for one
  // that names the path.
  if (raw) {
    *gbk = bytes;
  } else if (!Utf8ToGbk(bytes, gbk, &why)) {
    *error = "'" + path +
             "' is not UTF-8, or holds a character GBK cannot write (give GBK bytes with --raw)";
    return false;
  }
  return true;
}
