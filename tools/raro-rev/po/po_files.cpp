#include "raro-rev/po/PoFiles.h"

#include <gettext-po.h>

#include <algorithm>
#include <cctype>
#include <csetjmp>
#include <filesystem>
#include <fstream>
#include <functional>
#include <cstdlib>
#include <cstring>

#include "raro-rev/system/ToolFiles.h"
#include "raro-rev/text/GbkText.h"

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
  // A part of a larger file (ReadPoParts): its lines past the header's are those of the file
  // moved by `shift`.
  size_t header_lines = 0;
  size_t shift = 0;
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
  if (file == reports.name && line > reports.header_lines && line != static_cast<size_t>(-1)) {
    line += reports.shift;
  }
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
  PoSourceNotes notes;
  notes.extracted =
      MapCommentLines(WithoutFinalNewline(po_message_extracted_comments(m)), false, crlf);
  for (int i = 0; po_filepos_t place = po_message_filepos(m, i); ++i) {
    notes.places.emplace_back(po_filepos_file(place), po_filepos_start_line(place));
  }
  for (const char* const* format = po_format_list(); *format != nullptr; ++format) {
    if (po_message_is_format(m, *format)) notes.formats.push_back(*format);
  }
  int min = -1, max = -1;
  if (po_message_is_range(m, &min, &max)) {
    notes.range_min = min;
    notes.range_max = max;
  }
  if (!notes.extracted.empty() || !notes.places.empty() || !notes.formats.empty() ||
      notes.range_min >= 0) {
    message->notes = std::make_shared<const PoSourceNotes>(std::move(notes));
  }
  if (const char* previous = po_message_prev_msgid(m)) {
    message->has_previous = true;
    message->previous = previous;
  }
}

void WriteSourceNotes(const PoMessage& message, po_message_t m) {
  if (message.notes == nullptr) return;
  const PoSourceNotes& notes = *message.notes;
  if (!notes.extracted.empty()) {
    po_message_set_extracted_comments(
        m, (MapCommentLines(notes.extracted, true, false) + "\n").c_str());
  }
  for (const auto& [file, line] : notes.places) po_message_add_filepos(m, file.c_str(), line);
  // Only the formats the message has: a format set to false would be written "no-c-format".
  for (const std::string& format : notes.formats) po_message_set_format(m, format.c_str(), 1);
  if (notes.range_min >= 0 && notes.range_max > notes.range_min) {
    po_message_set_range(m, notes.range_min, notes.range_max);
  }
}

}  // namespace

bool HasSourceNotes(const PoMessage& message) { return message.notes != nullptr; }

void TakeSourceNotes(const PoMessage& from, PoMessage* to) { to->notes = from.notes; }

void PoMessageList::Add(const PoMessage& message) {
  Record record;
  record.at = static_cast<uint32_t>(texts_.size());
  const std::string* texts[] = {&message.msgid, &message.msgstr, &message.comments,
                                &message.previous};
  for (int k = 0; k < 4; ++k) {
    record.lengths[k] = static_cast<uint32_t>(texts[k]->size());
    texts_ += *texts[k];
  }
  record.flags = static_cast<uint8_t>((message.fuzzy ? kFuzzy : 0) |
                                      (message.obsolete ? kObsolete : 0) |
                                      (message.plural ? kPlural : 0) |
                                      (message.context ? kContext : 0) |
                                      (message.has_previous ? kPrevious : 0));
  if (message.notes != nullptr || !notes_.empty()) {
    notes_.resize(records_.size());  // the messages before the first with notes have none
    notes_.push_back(message.notes);
  }
  records_.push_back(record);
}

void PoMessageList::Get(size_t i, PoMessage* message) const {
  const Record& record = records_[i];
  std::string* texts[] = {&message->msgid, &message->msgstr, &message->comments,
                          &message->previous};
  size_t at = record.at;
  for (int k = 0; k < 4; ++k) {
    texts[k]->assign(texts_, at, record.lengths[k]);
    at += record.lengths[k];
  }
  message->fuzzy = (record.flags & kFuzzy) != 0;
  message->obsolete = (record.flags & kObsolete) != 0;
  message->plural = (record.flags & kPlural) != 0;
  message->context = (record.flags & kContext) != 0;
  message->has_previous = (record.flags & kPrevious) != 0;
  message->notes = notes_.empty() ? nullptr : notes_[i];
}

std::string PoMessageList::msgid(size_t i) const {
  return texts_.substr(records_[i].at, records_[i].lengths[0]);
}

void PoMessageList::Keep(const std::vector<bool>& drop) {
  size_t kept = 0, to = 0;
  for (size_t i = 0; i < records_.size(); ++i) {
    if (drop[i]) continue;
    Record record = records_[i];
    const size_t length =
        size_t{record.lengths[0]} + record.lengths[1] + record.lengths[2] + record.lengths[3];
    if (to != record.at) std::memmove(&texts_[to], texts_.data() + record.at, length);
    record.at = static_cast<uint32_t>(to);
    to += length;
    records_[kept] = record;
    if (!notes_.empty()) notes_[kept] = notes_[i];
    ++kept;
  }
  texts_.resize(to);
  records_.resize(kept);
  if (!notes_.empty()) notes_.resize(kept);
}

PoContents::~PoContents() {
  if (file != nullptr) po_file_free(static_cast<po_file_t>(file));
}

namespace {

// A PO file larger than this goes to gettext in parts of about this size, each cut at the start
// of a message and given the file's header entry in front: gettext holds several hundred bytes
// of each message it reads, many times the file's own bytes of a short one.
constexpr size_t kPartBytes = size_t{1} << 20;

// Where the messages of a PO file begin, as far as its lines tell.
// Where the parts of a PO file begin, and the lines of its entries. (A PO file the tool reads
// is at most 200 MB: its offsets and lines take 32 bits.) Entry 0 is the header entry; a part
// begins at an entry at least kPartBytes behind the start of the last, the first at entry 1
// (and the file's start: the first part holds the header entry itself).
struct EntryStarts {
  size_t entries = 0;
  std::vector<uint32_t> lines;        // of each entry's first msgstr line (1-based); 0 obsolete
  std::vector<uint32_t> msgid_lines;  // of each entry's msgid line, where gettext places a msgid
                                      // defined twice
  std::vector<uint32_t> part_offsets;      // of each part's first entry in the file
  std::vector<uint32_t> part_first_lines;  // of the first line of that entry
  std::vector<uint32_t> part_entries;      // the index of that entry
  bool header_first = false;  // the first entry is a header entry (msgid "", no msgctxt)
};

// The keyword a line of a PO file begins with, spaces in front of it passed over.
enum class PoLine { kBlank, kComment, kContext, kMsgid, kPlural, kMsgstr, kString, kOther };

PoLine KindOf(const char* at, const char* end, bool* obsolete) {
  *obsolete = false;
  while (at < end && (*at == ' ' || *at == '\t' || *at == '\r')) ++at;
  if (at == end) return PoLine::kBlank;
  if (*at == '#') {
    if (at + 1 == end || at[1] != '~') return PoLine::kComment;
    *obsolete = true;
    at += 2;
    if (at < end && *at == '|') return PoLine::kComment;  // a previous msgid of an obsolete one
    while (at < end && (*at == ' ' || *at == '\t')) ++at;
    if (at == end) return PoLine::kComment;
  }
  auto begins = [&](const char* word) {
    const size_t n = strlen(word);
    return static_cast<size_t>(end - at) >= n && memcmp(at, word, n) == 0;
  };
  if (*at == '"') return PoLine::kString;
  if (begins("msgctxt")) return PoLine::kContext;
  if (begins("msgid_plural")) return PoLine::kPlural;
  if (begins("msgid")) return PoLine::kMsgid;
  if (begins("msgstr")) return PoLine::kMsgstr;
  return PoLine::kOther;
}

// The entries of a PO file, a line at a time: an entry ends with its msgstr lines, and the next
// begins with the first comment, msgctxt or msgid line after them. A line that is none of these
// stops the walk (the file then goes to gettext whole, which tells what is wrong).
struct EntryWalk {
  EntryStarts* starts;
  bool complete = true;   // the last keyword was a msgstr (or there was none yet)
  bool in_first = false;  // in the first entry, for header_first
  bool first_empty_msgid = false, first_context = false, first_obsolete = false;
  PoLine last_in_first = PoLine::kBlank;
  size_t line = 0;
  bool lost = false;  // a line that is no PO line

  explicit EntryWalk(EntryStarts* s) : starts(s) {}

  // The line [at, end) (without its LF) that begins at `offset` of the file.
  void Line(const char* at, const char* end, size_t offset) {
    ++line;
    if (lost) return;
    bool obsolete = false;
    const PoLine kind = KindOf(at, end, &obsolete);
    if (kind == PoLine::kOther) {
      lost = true;
      return;
    }
    const bool opens = kind == PoLine::kComment || kind == PoLine::kContext ||
                       kind == PoLine::kMsgid;
    if (complete && opens) {
      in_first = starts->entries == 0;
      if (starts->entries > 0 && (starts->part_offsets.empty() ||
                                  offset - starts->part_offsets.back() >= kPartBytes)) {
        starts->part_offsets.push_back(static_cast<uint32_t>(offset));
        starts->part_first_lines.push_back(static_cast<uint32_t>(line));
        starts->part_entries.push_back(static_cast<uint32_t>(starts->entries));
      }
      ++starts->entries;
      starts->lines.push_back(0);
      starts->msgid_lines.push_back(0);
      complete = false;
    }
    if (kind == PoLine::kMsgid && !starts->msgid_lines.empty() && starts->msgid_lines.back() == 0) {
      starts->msgid_lines.back() = static_cast<uint32_t>(line);
    }
    if (kind == PoLine::kMsgstr) {
      if (starts->entries == 0) {
        lost = true;
        return;
      }
      if (!complete && starts->lines.back() == 0 && !obsolete) {
        starts->lines.back() = static_cast<uint32_t>(line);
      }
      complete = true;
    }
    if (in_first && kind != PoLine::kBlank && kind != PoLine::kComment) {
      if (kind == PoLine::kContext) first_context = true;
      if (kind == PoLine::kMsgid) {
        std::string text(at, end);
        while (!text.empty() && (text.back() == '\r' || text.back() == ' ')) text.pop_back();
        first_empty_msgid = text == "msgid \"\"";
        first_obsolete = obsolete;
      }
      if (kind == PoLine::kString && last_in_first == PoLine::kMsgid) first_empty_msgid = false;
      if (kind == PoLine::kMsgstr) in_first = false;
      last_in_first = kind;
    }
  }

  // True when the file's entries are known and its first is a header entry.
  bool Found() {
    starts->header_first = starts->entries > 0 && first_empty_msgid && !first_context &&
                           !first_obsolete;
    return !lost && starts->header_first;
  }
};

// Whether the line [at, end) of a PO file is a keyword or string line whose string holds an
// escape that gettext's reader turns into a NUL byte ("\0", "\000", "\x00"), at which it cuts
// the text short. Comment lines hold no escapes.
bool HoldsEscapedNul(const char* at, const char* end) {
  bool obsolete = false;
  const PoLine kind = KindOf(at, end, &obsolete);
  if (kind == PoLine::kBlank || kind == PoLine::kComment || kind == PoLine::kOther) return false;
  const char* quote = static_cast<const char*>(memchr(at, '"', static_cast<size_t>(end - at)));
  if (quote == nullptr) return false;
  for (const char* c = quote + 1; c < end && *c != '"'; ++c) {
    if (*c != '\\' || c + 1 >= end) continue;
    ++c;  // the escaped character
    unsigned value = 0;
    int digits = 0;
    if (*c >= '0' && *c <= '7') {
      while (digits < 3 && c < end && *c >= '0' && *c <= '7') {
        value = value * 8 + static_cast<unsigned>(*c - '0');
        ++c, ++digits;
      }
      --c;
    } else if (*c == 'x' && c + 1 < end && std::isxdigit(static_cast<unsigned char>(c[1]))) {
      ++c;
      while (c < end && std::isxdigit(static_cast<unsigned char>(*c))) {
        value = value * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(*c))
                                                        ? *c - '0'
                                                        : std::tolower(*c) - 'a' + 10);
        value &= 0xFF;
        ++c, ++digits;
      }
      --c;
    }
    if (digits > 0 && value == 0) return true;
  }
  return false;
}

// The 1-based line of the first line of `bytes` that HoldsEscapedNul, or 0.
size_t EscapedNulLine(const std::string& bytes) {
  size_t line = 1;
  for (size_t at = 0; at < bytes.size(); ++line) {
    size_t end = bytes.find('\n', at);
    if (end == std::string::npos) end = bytes.size();
    if (memchr(bytes.data() + at, '\\', end - at) != nullptr &&
        HoldsEscapedNul(bytes.data() + at, bytes.data() + end)) {
      return line;
    }
    at = end + 1;
  }
  return 0;
}

// What one pass over a PO file in blocks finds: its size, the line of its first NUL byte (0 when
// none), whether every line ends in CR LF, and where its entries begin.
struct PoSurvey {
  uint64_t size = 0;
  size_t nul_line = 0;
  size_t escaped_nul_line = 0;  // the first line whose string holds "\0" (0 when none)
  size_t not_utf8_line = 0;  // the first line that is no UTF-8 (0 when none)
  bool crlf = false;
  bool entries_found = false;
  bool bom = false;  // the file begins with a UTF-8 byte-order mark
};

constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";

// Reads `path` in blocks of 1 MiB into *survey, holding no copy of the file. False with *error.
bool SurveyPoFile(const std::string& path, PoSurvey* survey, EntryStarts* starts,
                  std::string* error) {
  std::ifstream in(FilePath(path), std::ios::binary);
  if (!in) {
    *error = "cannot open '" + path + "' for reading";
    return false;
  }
  EntryWalk walk(starts);
  std::string block(kPartBytes, '\0');
  std::string carry;      // the start of a line that goes on in the next block
  size_t carry_at = 0;    // its offset in the file
  size_t line_ends = 0, crlf_ends = 0;
  auto line = [&](const char* at, const char* end, size_t offset) {
    // A byte-order mark (which older editors on Windows write in front of UTF-8) is no part of
    // the first line: gettext is given the file without it.
    if (offset == 0 && end - at >= 3 && memcmp(at, kByteOrderMark, 3) == 0) {
      survey->bom = true;
      at += 3;
      offset += 3;
    }
    if (survey->nul_line == 0 && memchr(at, '\0', static_cast<size_t>(end - at)) != nullptr) {
      survey->nul_line = walk.line + 1;
    }
    if (survey->escaped_nul_line == 0 && HoldsEscapedNul(at, end)) {
      survey->escaped_nul_line = walk.line + 1;
    }
    if (survey->not_utf8_line == 0 &&
        std::any_of(at, end, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) &&
        FirstNonUtf8Line(std::string(at, end)) != 0) {
      survey->not_utf8_line = walk.line + 1;
    }
    walk.Line(at, end, offset);
  };
  while (in) {
    in.read(&block[0], static_cast<std::streamsize>(block.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    if (got == 0) break;
    size_t at = 0;
    for (;;) {
      const void* found = memchr(block.data() + at, '\n', got - at);
      if (found == nullptr) break;
      const size_t end = static_cast<const char*>(found) - block.data();
      ++line_ends;
      if (!carry.empty() || at != end) {
        const char last = at != end ? block[end - 1] : carry.back();
        crlf_ends += last == '\r';
      }
      if (carry.empty()) {
        line(block.data() + at, block.data() + end, survey->size + at);
      } else {
        carry.append(block.data() + at, end - at);
        line(carry.data(), carry.data() + carry.size(), carry_at);
        carry.clear();
      }
      at = end + 1;
    }
    if (at < got) {
      if (carry.empty()) carry_at = survey->size + at;
      carry.append(block.data() + at, got - at);
    }
    survey->size += got;
  }
  if (in.bad()) {
    *error = "cannot read '" + path + "'";
    return false;
  }
  if (!carry.empty()) line(carry.data(), carry.data() + carry.size(), carry_at);
  survey->crlf = line_ends > 0 && crlf_ends == line_ends;
  survey->entries_found = walk.Found();
  return true;
}

// Reads the PO file that gettext knows as `reports->name` into *part (its header entry apart),
// with what gettext's check finds when `check`. False with *error.
bool ReadOnePart(Reports* reports, bool crlf, bool check, PoContents* part,
                 std::string* error) {
  po_file_t file = nullptr;
  bool finished = Guarded(reports, [&] { file = po_file_read(reports->name.c_str(), &kHandler); });
  if (!finished || !reports->problems.empty() || file == nullptr) {
    if (finished && file != nullptr) po_file_free(file);
    *error = "gettext rejects '" + reports->shown + "': " +
             (reports->problems.empty() ? std::string("it cannot be read") : Problems(*reports));
    return false;
  }
  part->file = file;
  part->path = reports->shown;
  part->library_name = reports->name;
  const char* header = po_file_domain_header(file, nullptr);
  part->has_header = header != nullptr;
  part->header = header != nullptr ? header : "";
  po_message_iterator_t it = po_message_iterator(file, nullptr);
  while (po_message_t m = po_next_message(it)) {
    const char* msgid = po_message_msgid(m);
    if (msgid[0] == '\0' && po_message_msgctxt(m) == nullptr && !po_message_is_obsolete(m)) {
      part->header_comments =
          MapCommentLines(WithoutFinalNewline(po_message_comments(m)), false, crlf);
      part->header_fuzzy = po_message_is_fuzzy(m) != 0;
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
    part->messages.push_back(std::move(message));
    part->handles.push_back(m);
  }
  po_message_iterator_free(it);
  if (check) {
    Reports checked;
    checked.name = reports->name;
    checked.shown = reports->shown;
    checked.header_lines = reports->header_lines;
    checked.shift = reports->shift;
    Guarded(&checked, [&] { po_file_check_all(file, &kHandler); });
    for (std::string& finding : checked.problems) part->findings.push_back(std::move(finding));
  }
  return true;
}

// A temporary file of the tool's own, removed with this object.
struct ScratchFile {
  std::string path;
  ScratchFile() = default;
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;
  ~ScratchFile() {
    if (!path.empty()) RemoveTemporary(path);
  }
};

// Copies `bytes`, of the file `path` (or a part of it), into *scratch, a new file in the folder
// for temporary files, for gettext to read. False with *error, which names the folder.
bool ScratchCopy(const std::string& path, std::string_view bytes, ScratchFile* scratch,
                 std::string* error) {
  std::error_code ec;
  const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
  if (ec) {
    *error = "cannot find the folder for temporary files, to read '" + path + "': " +
             ec.message() + "; set TMPDIR to one";
    return false;
  }
  std::string why;
  if (!CreateScratchBeside(PathText(folder / "raro-rev-po-part.po"), &scratch->path, &why)) {
  } else if (!FillNewFile(scratch->path, bytes, &why)) {
    // Measured without the part written: the room the folder has for the copy.
    RemoveTemporary(scratch->path);
    why = WriteFailureReason(scratch->path, bytes.size());
    scratch->path.clear();
  } else {
    return true;
  }
  // Windows gives the folder with a separator at its end.
  std::string shown = PathText(folder);
  while (shown.size() > 1 && (shown.back() == '/' || shown.back() == '\\') &&
         shown[shown.size() - 2] != ':') {
    shown.pop_back();
  }
  *error = "cannot copy '" + path + "' for gettext into the folder for temporary files '" + shown +
           "': " + why + "; set TMPDIR to a folder with room";
  return false;
}

// The lines of `text` (its line ends).
size_t LinesIn(const char* text, size_t size) {
  return static_cast<size_t>(std::count(text, text + size, '\n'));
}

}  // namespace

bool ReadPoParts(const std::string& path, const std::function<bool(PoContents*)>& take,
                 std::string* error, bool check, bool duplicates) {
  Reports reports;
  if (!LibraryPath(path, &reports.name, error)) return false;
  reports.shown = path;
  // What msgfmt --check refuses and gettext's reader lets by: an empty file, and a NUL byte,
  // at which the reader silently cuts a text short. A file larger than a part is walked in
  // blocks, for where its messages begin, and goes to gettext in parts.
  uint64_t size = 0;
  if (!RegularFileSize(path, &size, error)) return false;
  std::string bytes;
  EntryStarts starts;
  PoSurvey survey;
  ScratchFile unmarked;  // the file without its byte-order mark, when it has one
  if (size <= kPartBytes || size > kWholeReadLimit) {
    if (!ReadCappedFile(path, &bytes, error)) return false;
    survey.size = bytes.size();
    const size_t nul = bytes.find('\0');
    if (nul != std::string::npos) survey.nul_line = LineAt(bytes, nul);
    survey.escaped_nul_line = EscapedNulLine(bytes);
    survey.crlf = CrLfLineEnds(bytes);
    survey.not_utf8_line = FirstNonUtf8Line(bytes);
    survey.bom = bytes.compare(0, 3, kByteOrderMark) == 0;
    if (survey.bom) {
      // gettext reads a copy without the byte-order mark, under the file's name in what it says.
      if (!ScratchCopy(path, std::string_view(bytes).substr(3), &unmarked, error) ||
          !LibraryPath(unmarked.path, &reports.name, error)) {
        return false;
      }
    }
    bytes = std::string();
  } else if (!SurveyPoFile(path, &survey, &starts, error)) {
    return false;
  }
  if (survey.size == 0) {
    *error = path + ":1: the file is empty, and a PO file begins with its header entry (msgid \"\")";
    return false;
  }
  if (survey.nul_line != 0) {
    *error = path + ":" + std::to_string(survey.nul_line) +
             ": a NUL byte, which no PO text can hold (gettext would cut the text there)";
    return false;
  }
  if (survey.escaped_nul_line != 0) {
    *error = path + ":" + std::to_string(survey.escaped_nul_line) +
             ": an escaped NUL (\\0), which no PO text can hold (gettext would cut the text "
             "there)";
    return false;
  }
  const bool crlf = survey.crlf;
  if (survey.not_utf8_line != 0) {
    // gettext judges the bytes by the charset the header names, and only where it has iconv (not
    // in the Windows build): a file meant as UTF-8 that is not is told so in one way everywhere.
    // gettext reports each byte that does not fit, so its first report ends the read. A file
    // whose header names another charset is the caller's to refuse, once read.
    reports.first_problem_ends = true;
    PoContents probe;
    std::string ignored;
    if (!ReadOnePart(&reports, crlf, false, &probe, &ignored) ||
        PoCharsetIsUtf8(probe.header)) {
      *error = NotUtf8File(path, survey.not_utf8_line);
      return false;
    }
    reports.first_problem_ends = false;
  }
  const bool parts = survey.size > kPartBytes && survey.entries_found && starts.entries > 2;
  if (!parts) {
    if (survey.bom && unmarked.path.empty()) {
      if (!ReadCappedFile(path, &bytes, error) ||
          !ScratchCopy(path, std::string_view(bytes).substr(3), &unmarked, error) ||
          !LibraryPath(unmarked.path, &reports.name, error)) {
        return false;
      }
      bytes = std::string();
    }
    PoContents whole;
    if (!ReadOnePart(&reports, crlf, check, &whole, error)) return false;
    whole.byte_order_mark = survey.bom;
    if (!whole.has_header) {
      const size_t line = whole.messages.empty() ? 1 : PoMessageLine(whole, 0);
      *error = path + ":" + std::to_string(line != 0 ? line : 1) +
               ": the file has no header entry (msgid \"\" first, with its charset), which "
               "msgfmt --check requires";
      return false;
    }
    return take(&whole);
  }
  // The messages go to gettext a part at a time, each in a file of its own with the header
  // entry in front; the msgids of the whole file are kept to find one given twice, which no
  // part alone shows.
  // The file is open only while a part is read from it: on Windows an interrupt cannot remove
  // a file that a C stream holds, and this one may be the command's own output, read back.
  auto read_at = [&](size_t start, char* into, size_t size) {
    std::ifstream in(FilePath(path), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start));
    return static_cast<bool>(in.read(into, static_cast<std::streamsize>(size)));
  };
  const size_t mark = survey.bom ? 3 : 0;
  std::string header(starts.part_offsets[0] - mark, '\0');
  if (!read_at(mark, &header[0], header.size())) {
    *error = "cannot read '" + path + "' again: it changed or cannot be read; nothing written";
    return false;
  }
  const size_t header_lines = LinesIn(header.data(), header.size());
  const size_t file_size = survey.size;
  std::string msgids;                                     // each followed by a NUL
  std::vector<std::pair<uint32_t, uint32_t>> defined;     // (offset in msgids, line)
  for (size_t k = 0; k < starts.part_offsets.size(); ++k) {
    const size_t entry = starts.part_entries[k];
    const size_t next = k + 1 < starts.part_offsets.size() ? starts.part_entries[k + 1]
                                                          : starts.entries;
    const size_t from = starts.part_offsets[k];
    const size_t to = k + 1 < starts.part_offsets.size() ? starts.part_offsets[k + 1] : file_size;
    std::string part_bytes = entry == 1 ? std::string() : header;
    const size_t start = entry == 1 ? mark : from;
    part_bytes.resize(part_bytes.size() + (to - start));
    if (!read_at(start, &part_bytes[part_bytes.size() - (to - start)], to - start)) {
      *error = "cannot read '" + path + "' again: it changed or cannot be read; nothing written";
      return false;
    }
    Reports part_reports;
    part_reports.shown = path;
    if (entry > 1) {
      part_reports.header_lines = header_lines;
      part_reports.shift = starts.part_first_lines[k] - 1 - header_lines;
    }
    PoContents part;
    {
      ScratchFile scratch;
      if (!ScratchCopy(path, part_bytes, &scratch, error) ||
          !LibraryPath(scratch.path, &part_reports.name, error)) {
        return false;
      }
      part_bytes = std::string();
      if (!ReadOnePart(&part_reports, crlf, check, &part, error)) return false;
    }
    if (part.messages.size() != next - entry) {
      *error = "gettext reads '" + path + "' as other messages than its lines show; nothing "
               "written";
      return false;
    }
    if (entry > 1) {
      // The header's own findings are told once, with the first part.
      std::vector<std::string> kept;
      for (std::string& finding : part.findings) {
        const size_t colon = finding.find(':', path.size());
        const size_t line = finding.compare(0, path.size(), path) == 0 && colon == path.size()
                                ? std::strtoul(finding.c_str() + colon + 1, nullptr, 10)
                                : 0;
        if (line == 0 || line > header_lines) kept.push_back(std::move(finding));
      }
      part.findings = std::move(kept);
    }
    po_file_free(static_cast<po_file_t>(part.file));
    part.file = nullptr;
    part.handles.clear();
    part.first = entry - 1;
    part.byte_order_mark = survey.bom;
    part.lines.assign(starts.lines.begin() + entry, starts.lines.begin() + next);
    for (size_t i = 0; i < part.messages.size(); ++i) {
      const PoMessage& m = part.messages[i];
      if (!duplicates || m.obsolete || m.context) continue;
      defined.emplace_back(static_cast<uint32_t>(msgids.size()), starts.msgid_lines[entry + i]);
      msgids += m.msgid;
      msgids += '\0';
    }
    if (!take(&part)) return false;
  }
  std::vector<uint32_t> order(defined.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  auto text = [&](uint32_t i) { return msgids.c_str() + defined[i].first; };
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const int c = strcmp(text(a), text(b));
    return c != 0 ? c < 0 : a < b;
  });
  for (size_t i = 1; i < order.size(); ++i) {
    if (strcmp(text(order[i - 1]), text(order[i])) == 0) {
      *error = "gettext rejects '" + path + "': " + path + ":" +
               std::to_string(defined[order[i]].second) +
               ": duplicate message definition";  // gettext's words for a file read whole
      return false;
    }
  }
  return true;
}

bool ReadPoFile(const std::string& path, PoContents* po, std::string* error, bool check) {
  bool first = true;
  return ReadPoParts(
      path,
      [&](PoContents* part) {
        if (first) {
          po->has_header = part->has_header;
          po->header = std::move(part->header);
          po->header_comments = std::move(part->header_comments);
          po->header_fuzzy = part->header_fuzzy;
          po->byte_order_mark = part->byte_order_mark;
          po->path = part->path;
          po->library_name = part->library_name;
        }
        if (first && part->file != nullptr) {
          // The whole file in one part: gettext's own copy stays, for PoMessageLine.
          po->file = part->file;
          part->file = nullptr;
          po->handles = std::move(part->handles);
          po->messages = std::move(part->messages);
          po->findings = std::move(part->findings);
          first = false;
          return true;
        }
        first = false;
        for (PoMessage& m : part->messages) po->messages.push_back(std::move(m));
        po->lines.insert(po->lines.end(), part->lines.begin(), part->lines.end());
        for (std::string& f : part->findings) po->findings.push_back(std::move(f));
        return true;
      },
      error, check);
}

size_t PoMessageLine(const PoContents& po, size_t index) {
  // gettext keeps a message's line but offers no call for it. Its checks name that line, so
  // the message is given, for one check, a translation that the check refuses (one that
  // begins with a newline when the msgid does not, or the other way round), and put back.
  if (po.file == nullptr) return index < po.lines.size() ? po.lines[index] : 0;
  if (index >= po.handles.size()) return 0;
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

namespace {

// A file of more messages than this is written a part at a time: gettext holds each message it
// writes several times over, in structures of several hundred bytes.
constexpr size_t kPartMessages = 20000;

// Writes the header entry and messages [from, to) with gettext's writer to `path`.
bool WritePoPart(const std::string& path, const std::string& shown, const PoHeaderEntry& header,
                 const PoMessageAt& message_at, size_t from, size_t to, std::string* error) {
  Reports reports;
  if (!LibraryPath(path, &reports.name, error)) return false;
  reports.shown = shown;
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
  // The fewest bytes gettext writes of these messages: their texts and keywords. gettext's writer
  // does not tell a write that failed (a full disk): a file shorter than this was cut short.
  uint64_t least = 20 + header.msgstr.size();
  for (size_t i = from; i < to; ++i) {
    const PoMessage& message = message_at(i);
    least += 20 + message.msgid.size() + message.msgstr.size() + message.comments.size();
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
  if (finished && reports.problems.empty()) {
    std::error_code ec;
    const uint64_t written = std::filesystem::file_size(FilePath(path), ec);
    if (ec || written >= least) return true;
    *error = "cannot write '" + shown + "': " + WriteFailureReason(path, least - written) +
             "; nothing written";
    return false;
  }
  *error = reports.problems.empty() ? "gettext cannot write '" + shown + "'" : Problems(reports);
  return false;
}

}  // namespace

bool WritePoFile(const std::string& path, const PoHeaderEntry& header,
                 const std::vector<PoMessage>& messages, std::string* error) {
  return WritePoMessages(
      path, header, messages.size(), [&](size_t i) -> const PoMessage& { return messages[i]; },
      error);
}

bool WritePoMessages(const std::string& path, const PoHeaderEntry& header, size_t count,
                     const PoMessageAt& message_at, std::string* error) {
  if (count <= kPartMessages) return WritePoPart(path, path, header, message_at, 0, count, error);
  // Each part is written by gettext beside `path` and added to it; every part after the first
  // without its header entry, which ends at the first empty line. Through the tool's own file
  // calls: on Windows an interrupt can then remove the file while it is open.
  return FillNewFileInPieces(
      path,
      [&](const std::function<bool(std::string_view)>& write) {
        for (size_t from = 0; from < count; from += kPartMessages) {
          const size_t to = std::min(count, from + kPartMessages);
          ScratchFile part;
          std::string bytes;
          if (!CreateScratchBeside(path, &part.path, error) ||
              !WritePoPart(part.path, path, header, message_at, from, to, error) ||
              !ReadCappedFile(part.path, &bytes, error)) {
            return false;
          }
          size_t at = 0;
          if (from > 0) {
            at = bytes.find("\n\n");
            if (at == std::string::npos) {
              *error = "gettext wrote a part of '" + path + "' without its header entry";
              return false;
            }
            ++at;  // the empty line stays, between the parts
          }
          if (!write(std::string_view(bytes).substr(at))) return false;
        }
        return true;
      },
      error);
}

std::vector<std::string> CheckPoFile(const PoContents& po) {
  if (po.file == nullptr) return po.findings;
  Reports reports;
  reports.name = po.library_name;
  reports.shown = po.path;
  if (po.file != nullptr) {
    Guarded(&reports, [&] { po_file_check_all(static_cast<po_file_t>(po.file), &kHandler); });
  }
  return reports.problems;
}

bool ReadBackAsWritten(const PoMessage& read, const PoMessage& written) {
  return read.msgid == written.msgid && read.msgstr == written.msgstr &&
         read.comments == written.comments &&
         read.fuzzy == (written.fuzzy && !written.msgstr.empty()) &&
         read.obsolete == written.obsolete && read.has_previous == written.has_previous &&
         read.previous == written.previous;
}
