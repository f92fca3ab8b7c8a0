#include "tools/raro-rev/po/PoFiles.h"

#include <gettext-po.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "tools/raro-rev/system/ToolFiles.h"
#include "tools/raro-rev/text/GbkText.h"

namespace {

// What gettext reported during one call. gettext calls its handler from C, so the handler only
// records; a fatal error (after which gettext must not go on) jumps back to the call, past C
// frames only: no frame between the jump and its landing holds an object with a destructor.
struct Reports {
  std::vector<std::string> problems;  // severity error and above, one line each
  po_message_t probe = nullptr;       // for PoMessageLine: the message whose line is wanted
  size_t probe_line = 0;
  std::jmp_buf* fatal = nullptr;
  bool first_problem_ends = false;  // every error is taken as fatal (the read is refused anyway)
  std::string name;   // the file name gettext was given (LibraryPath's bytes)
  std::string shown;  // the same file as the tool names it
};
Reports* g_reports = nullptr;

std::string OneLine(const char* text) {
  std::string line = text != nullptr ? text : "";
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string Place(const Reports& reports, const char* file, size_t line) {
  if (file == nullptr) return "";
  std::string place = file == reports.name ? reports.shown : file;
  if (line != static_cast<size_t>(-1) && line != 0) place += ":" + std::to_string(line);
  return place + ": ";
}

// Keeps one report. Returns normally whatever the severity.
void Record(int severity, po_message_t message, const char* file, size_t line, const char* text) {
  Reports* r = g_reports;
  if (r == nullptr) return;
  if (r->probe != nullptr && message == r->probe && file != nullptr && r->probe_line == 0) {
    r->probe_line = line;
  }
  if (severity >= PO_SEVERITY_ERROR) r->problems.push_back(Place(*r, file, line) + OneLine(text));
}

// gettext's contract: the handler of a fatal error does not return; nor does that of any error
// where the first one ends the read. It is called last in a handler, whose frame then holds no
// object with a destructor, so the jump skips none.
void StopIfFatal(int severity) {
  const bool ends = severity == PO_SEVERITY_FATAL_ERROR ||
                    (severity >= PO_SEVERITY_ERROR && g_reports != nullptr &&
                     g_reports->first_problem_ends);
  if (!ends) return;
  if (g_reports != nullptr && g_reports->fatal != nullptr) std::longjmp(*g_reports->fatal, 1);
  std::abort();
}

void OnProblem(int severity, po_message_t message, const char* file, size_t line, size_t, int,
               const char* text) {
  Record(severity, message, file, line, text);
  StopIfFatal(severity);
}

void OnProblem2(int severity, po_message_t message1, const char* file1, size_t line1, size_t,
                int, const char* text1, po_message_t, const char* file2, size_t line2, size_t,
                int, const char* text2) {
  {
    // The second message is worth telling only where gettext says where it is.
    std::string both = OneLine(text1);
    if (file2 != nullptr && line2 != 0 && line2 != static_cast<size_t>(-1)) {
      both += "; " + OneLine(text2) + " (line " + std::to_string(line2) + ")";
    }
    Record(severity, message1, file1, line1, both.c_str());
  }  // `both` is gone before a jump can leave this frame
  StopIfFatal(severity);
}

const po_xerror_handler kHandler = {OnProblem, OnProblem2};

// Calls gettext with `reports` collecting what it reports. Returns false when a fatal error cut
// the call short. The jump lands here; nothing between this frame and gettext's handler owns
// anything that needs destroying.
template <typename Call>
bool Guarded(Reports* reports, Call call) {
  std::jmp_buf fatal;
  reports->fatal = &fatal;
  g_reports = reports;
  volatile bool finished = false;
  if (setjmp(fatal) == 0) {
    call();
    finished = true;
  }
  g_reports = nullptr;
  reports->fatal = nullptr;
  return finished;
}

std::string Problems(const Reports& reports) {
  std::string line = reports.problems.front();
  if (reports.problems.size() > 1) {
    line += " (and " + std::to_string(reports.problems.size() - 1) + " more problems)";
  }
  return line;
}

std::string NullAsEmpty(const char* text) { return text != nullptr ? text : ""; }

std::string WithoutFinalNewline(const char* text) {
  std::string s = text != nullptr ? text : "";
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// gettext's reader joins a line that ends in a backslash to the next one, comment lines too. So
// a comment line that ends in a backslash and then spaces (none or more) is written with one
// space more, and read with one space less: every comment text comes back as it was.
bool EndsInBackslashAndSpaces(const std::string& line, size_t spaces_at_least) {
  size_t end = line.size();
  size_t spaces = 0;
  while (end > 0 && line[end - 1] == ' ') --end, ++spaces;
  return spaces >= spaces_at_least && end > 0 && line[end - 1] == '\\';
}

std::string MapCommentLines(const std::string& comments, bool writing, bool drop_cr) {
  std::string out;
  out.reserve(comments.size() + 8);
  for (size_t at = 0; at <= comments.size();) {
    size_t end = comments.find('\n', at);
    if (end == std::string::npos) end = comments.size();
    std::string line = comments.substr(at, end - at);
    if (drop_cr && !line.empty() && line.back() == '\r') line.pop_back();
    if (writing && EndsInBackslashAndSpaces(line, 0)) line += ' ';
    if (!writing && EndsInBackslashAndSpaces(line, 1)) line.pop_back();
    out += line;
    if (end == comments.size()) break;
    out += '\n';
    at = end + 1;
  }
  return out;
}

// The 1-based line of byte `offset` of `bytes`.
size_t LineAt(const std::string& bytes, size_t offset) {
  size_t line = 1;
  for (size_t i = 0; i < offset && i < bytes.size(); ++i) line += bytes[i] == '\n';
  return line;
}

// Whether every line end of `bytes` is CR LF (and there is one): a file saved on Windows.
bool CrLfLineEnds(const std::string& bytes) {
  size_t ends = 0;
  for (size_t at = 0; (at = bytes.find('\n', at)) != std::string::npos; ++at, ++ends) {
    if (at == 0 || bytes[at - 1] != '\r') return false;
  }
  return ends > 0;
}

// The source notes and the previous msgid of gettext's message `m` into *message.
void ReadSourceNotes(po_message_t m, bool crlf, PoMessage* message) {
  message->extracted =
      MapCommentLines(WithoutFinalNewline(po_message_extracted_comments(m)), false, crlf);
  for (int i = 0; po_filepos_t place = po_message_filepos(m, i); ++i) {
    message->places.emplace_back(po_filepos_file(place), po_filepos_start_line(place));
  }
  for (const char* const* format = po_format_list(); *format != nullptr; ++format) {
    if (po_message_is_format(m, *format)) message->formats.push_back(*format);
  }
  int min = -1, max = -1;
  if (po_message_is_range(m, &min, &max)) {
    message->range_min = min;
    message->range_max = max;
  }
  if (const char* previous = po_message_prev_msgid(m)) {
    message->has_previous = true;
    message->previous = previous;
  }
}

void WriteSourceNotes(const PoMessage& message, po_message_t m) {
  if (!message.extracted.empty()) {
    po_message_set_extracted_comments(
        m, (MapCommentLines(message.extracted, true, false) + "\n").c_str());
  }
  for (const auto& [file, line] : message.places) po_message_add_filepos(m, file.c_str(), line);
  // Only the formats the message has: a format set to false would be written "no-c-format".
  for (const std::string& format : message.formats) po_message_set_format(m, format.c_str(), 1);
  if (message.range_min >= 0 && message.range_max > message.range_min) {
    po_message_set_range(m, message.range_min, message.range_max);
  }
}

}  // namespace

bool HasSourceNotes(const PoMessage& message) {
  return !message.extracted.empty() || !message.places.empty() || !message.formats.empty() ||
         message.range_min >= 0;
}

void TakeSourceNotes(const PoMessage& from, PoMessage* to) {
  to->extracted = from.extracted;
  to->places = from.places;
  to->formats = from.formats;
  to->range_min = from.range_min;
  to->range_max = from.range_max;
}

PoContents::~PoContents() {
  if (file != nullptr) po_file_free(static_cast<po_file_t>(file));
}

bool ReadPoFile(const std::string& path, PoContents* po, std::string* error) {
  Reports reports;
  if (!LibraryPath(path, &reports.name, error)) return false;
  reports.shown = path;
  // What msgfmt --check refuses and gettext's reader lets by: an empty file, and a NUL byte,
  // at which the reader silently cuts a text short.
  std::string bytes;
  if (!ReadCappedFile(path, &bytes, error)) return false;
  if (bytes.empty()) {
    *error = path + ":1: the file is empty, and a PO file begins with its header entry (msgid \"\")";
    return false;
  }
  const size_t nul = bytes.find('\0');
  if (nul != std::string::npos) {
    *error = path + ":" + std::to_string(LineAt(bytes, nul)) +
             ": a NUL byte, which no PO text can hold (gettext would cut the text there)";
    return false;
  }
  const bool crlf = CrLfLineEnds(bytes);
  // gettext judges the bytes by the charset the header names, and only where it has iconv (not
  // in the Windows build): a file meant as UTF-8 that is not is told so in one way everywhere.
  // gettext reports each byte that does not fit, so its first report ends the read. A file it
  // reads whole, whose header names another charset, is the caller's to refuse.
  const size_t not_utf8 = FirstNonUtf8Line(bytes);
  reports.first_problem_ends = not_utf8 != 0;
  bytes = std::string();
  po_file_t file = nullptr;
  bool finished = Guarded(&reports, [&] { file = po_file_read(reports.name.c_str(), &kHandler); });
  if (not_utf8 != 0 && (!finished || file == nullptr || !reports.problems.empty() ||
                        PoCharsetIsUtf8(NullAsEmpty(po_file_domain_header(file, nullptr))))) {
    if (finished && file != nullptr) po_file_free(file);
    *error = NotUtf8File(path, not_utf8);
    return false;
  }
  if (!finished || !reports.problems.empty() || file == nullptr) {
    if (finished && file != nullptr) po_file_free(file);
    *error = "gettext rejects '" + path + "': " +
             (reports.problems.empty() ? std::string("it cannot be read") : Problems(reports));
    return false;
  }
  po->file = file;
  po->path = path;
  po->library_name = reports.name;
  const char* header = po_file_domain_header(file, nullptr);
  po->has_header = header != nullptr;
  po->header = header != nullptr ? header : "";
  po_message_iterator_t it = po_message_iterator(file, nullptr);
  while (po_message_t m = po_next_message(it)) {
    const char* msgid = po_message_msgid(m);
    if (msgid[0] == '\0' && po_message_msgctxt(m) == nullptr && !po_message_is_obsolete(m)) {
      po->header_comments =
          MapCommentLines(WithoutFinalNewline(po_message_comments(m)), false, crlf);
      po->header_fuzzy = po_message_is_fuzzy(m) != 0;
      continue;  // the header entry
    }
    PoMessage message;
    message.msgid = msgid;
    message.msgstr = po_message_msgstr(m);
    message.comments = MapCommentLines(WithoutFinalNewline(po_message_comments(m)), false, crlf);
    message.fuzzy = po_message_is_fuzzy(m) != 0;
    message.obsolete = po_message_is_obsolete(m) != 0;
    message.plural = po_message_msgid_plural(m) != nullptr;
    message.context = po_message_msgctxt(m) != nullptr;
    ReadSourceNotes(m, crlf, &message);
    po->messages.push_back(std::move(message));
    po->handles.push_back(m);
  }
  po_message_iterator_free(it);
  if (!po->has_header) {
    const size_t line = po->messages.empty() ? 1 : PoMessageLine(*po, 0);
    *error = path + ":" + std::to_string(line != 0 ? line : 1) +
             ": the file has no header entry (msgid \"\" first, with its charset), which "
             "msgfmt --check requires";
    return false;
  }
  return true;
}

size_t PoMessageLine(const PoContents& po, size_t index) {
  // gettext keeps a message's line but offers no call for it. Its checks name that line, so
  // the message is given, for one check, a translation that the check refuses (one that
  // begins with a newline when the msgid does not, or the other way round), and put back.
  if (po.file == nullptr || index >= po.handles.size()) return 0;
  po_message_t m = static_cast<po_message_t>(po.handles[index]);
  if (po_message_is_obsolete(m)) return 0;
  const std::string saved = po_message_msgstr(m);
  const int fuzzy = po_message_is_fuzzy(m);
  po_message_set_fuzzy(m, 0);
  po_message_set_msgstr(m, po_message_msgid(m)[0] == '\n' ? "x" : "\nx");
  Reports reports;
  reports.probe = m;
  po_message_iterator_t it = po_message_iterator(static_cast<po_file_t>(po.file), nullptr);
  Guarded(&reports, [&] { po_message_check_all(m, it, &kHandler); });
  po_message_iterator_free(it);
  po_message_set_msgstr(m, saved.c_str());
  po_message_set_fuzzy(m, fuzzy);
  return reports.probe_line;
}

std::string PoHeaderField(const std::string& header, const char* field) {
  char* value = po_header_field(header.c_str(), field);
  if (value == nullptr) return "";
  std::string result = value;
  free(value);
  return result;
}

std::string PoHeaderWithField(const std::string& header, const char* field,
                              const std::string& value) {
  char* edited = po_header_set_field(header.c_str(), field, value.c_str());
  if (edited == nullptr) return header;
  std::string result = edited;
  free(edited);
  return result;
}

std::string PoCharset(const std::string& header) {
  const std::string type = PoHeaderField(header, "Content-Type");
  const size_t at = type.find("charset=");
  if (at == std::string::npos) return "";
  std::string charset = type.substr(at + 8);
  const size_t end = charset.find_first_of("; \t");
  if (end != std::string::npos) charset.erase(end);
  return charset;
}

bool PoCharsetIsUtf8(const std::string& header) {
  std::string charset = PoCharset(header);
  std::transform(charset.begin(), charset.end(), charset.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return charset.empty() || charset == "UTF-8" || charset == "UTF8" || charset == "CHARSET" ||
         charset == "ASCII" || charset == "US-ASCII";
}

bool WritePoFile(const std::string& path, const std::string& header,
                 const std::vector<PoMessage>& messages, std::string* error) {
  PoHeaderEntry entry;
  entry.msgstr = header;
  return WritePoFile(path, entry, messages, error);
}

bool WritePoFile(const std::string& path, const PoHeaderEntry& header,
                 const std::vector<PoMessage>& messages, std::string* error) {
  Reports reports;
  if (!LibraryPath(path, &reports.name, error)) return false;
  reports.shown = path;
  po_file_t file = po_file_create();
  po_message_iterator_t it = po_message_iterator(file, nullptr);
  po_message_t head = po_message_create();
  po_message_set_msgid(head, "");
  po_message_set_msgstr(head, header.msgstr.c_str());
  if (!header.comments.empty()) {
    po_message_set_comments(head, (MapCommentLines(header.comments, true, false) + "\n").c_str());
  }
  po_message_set_fuzzy(head, header.fuzzy ? 1 : 0);
  po_message_insert(it, head);
  for (const PoMessage& message : messages) {
    po_message_t m = po_message_create();
    po_message_set_msgid(m, message.msgid.c_str());
    po_message_set_msgstr(m, message.msgstr.c_str());
    if (!message.comments.empty()) {
      po_message_set_comments(m, (MapCommentLines(message.comments, true, false) + "\n").c_str());
    }
    WriteSourceNotes(message, m);
    if (message.has_previous) po_message_set_prev_msgid(m, message.previous.c_str());
    if (message.fuzzy) po_message_set_fuzzy(m, 1);
    if (message.obsolete) po_message_set_obsolete(m, 1);
    po_message_insert(it, m);
  }
  po_message_iterator_free(it);
  bool finished = Guarded(&reports, [&] { po_file_write(file, reports.name.c_str(), &kHandler); });
  po_file_free(file);
  if (finished && reports.problems.empty()) return true;
  *error = reports.problems.empty() ? "gettext cannot write '" + path + "'" : Problems(reports);
  return false;
}

std::vector<std::string> CheckPoFile(const PoContents& po) {
  Reports reports;
  reports.name = po.library_name;
  reports.shown = po.path;
  if (po.file != nullptr) {
    Guarded(&reports, [&] { po_file_check_all(static_cast<po_file_t>(po.file), &kHandler); });
  }
  return reports.problems;
}
