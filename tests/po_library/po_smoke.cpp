// The PO library the dictionary's PO commands build on, as the build links it (Debian's
// libgettextpo on Linux, the static cross-built one in raro-rev.exe), and nlohmann-json beside it.
// Writes a UTF-8 PO file with Chinese texts through gettext's own writer, reads it back through
// its reader and checks every entry; reads a PO file that gettext rejects and checks that the
// error names its line; checks that a C++ exception thrown from the error handler on a fatal
// error reaches the caller; prints entries as JSON. The PO file written is left at the path
// given, for msgfmt --check.
// Usage: po_smoke OUT.po   Exit code 0 when all holds.
#include <gettext-po.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

int g_failures = 0;

#define CHECK(condition, what)                                                      \
  do {                                                                              \
    if (!(condition)) {                                                             \
      ++g_failures;                                                                 \
      std::fprintf(stderr, "po_smoke:%d: FAILED: %s\n", __LINE__,                   \
                   std::string(what).c_str());                                      \
    }                                                                               \
  } while (0)

struct Entry {
  const char* msgid;
  const char* msgstr;    // "" for an untranslated entry
  const char* comments;  // the translator comment, "" for none
  bool fuzzy;
};

// Written in this order; the texts are UTF-8.
const Entry kEntries[] = {
    {"Hello World", "你好，世界", "greeting on the title screen\n", false},
    {"Not yet translated", "", "", false},
    {"Needs review", "待审", "", true},
    {"Quote \" backslash \\ tab \t", "引号\"反斜杠\\制表\t", "", false},
    {"Two lines\nsecond", "两行\n第二行", "a remark\nof two lines\n", false},
    // Longer than a PO line: the writer wraps it, between characters, never inside one.
    {"Long text",
     "这是一段很长的中文文本，用来检查写入器在换行时不会把一个汉字的字节拆开，"
     "读回来的时候每个字节都必须和写入时完全一样，包括标点符号。",
     "", false},
};

const char kHeader[] =
    "Project-Id-Version: po_smoke\n"
    "PO-Revision-Date: 2024-01-01 00:00+0000\n"
    "Last-Translator: po_smoke\n"
    "Language-Team: Chinese\n"
    "Language: zh_CN\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/plain; charset=UTF-8\n"
    "Content-Transfer-Encoding: 8bit\n";

// What the error handler saw; a fatal error is thrown as PoFatal, which the handler contract
// requires (it must not return).
struct Problem {
  int severity;
  size_t lineno;
  std::string text;
};
std::vector<Problem> g_problems;
struct PoFatal {};

void RecordProblem(int severity, const char* filename, size_t lineno, const char* text) {
  g_problems.push_back({severity, filename != nullptr ? lineno : size_t(-1), text});
  if (severity == PO_SEVERITY_FATAL_ERROR) throw PoFatal{};
}

void OnError(int severity, po_message_t, const char* filename, size_t lineno, size_t, int,
             const char* text) {
  RecordProblem(severity, filename, lineno, text);
}

void OnError2(int severity, po_message_t, const char* filename1, size_t lineno1, size_t, int,
              const char* text1, po_message_t, const char*, size_t, size_t, int, const char*) {
  RecordProblem(severity, filename1, lineno1, text1);
}

const po_xerror_handler kHandler = {OnError, OnError2};

// The first problem reported since g_problems was cleared, "" for none.
std::string FirstProblem() { return g_problems.empty() ? "" : g_problems[0].text; }

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  return static_cast<bool>(out.flush());
}

std::string Text(const char* s) { return s != nullptr ? s : "(null)"; }

void WritesAndReadsBackChineseEntries(const std::string& path) {
  po_file_t file = po_file_create();
  po_message_iterator_t it = po_message_iterator(file, nullptr);
  po_message_t header = po_message_create();
  po_message_set_msgid(header, "");
  po_message_set_msgstr(header, kHeader);
  po_message_insert(it, header);
  for (const Entry& e : kEntries) {
    po_message_t m = po_message_create();
    po_message_set_msgid(m, e.msgid);
    po_message_set_msgstr(m, e.msgstr);
    if (*e.comments != '\0') po_message_set_comments(m, e.comments);
    po_message_set_fuzzy(m, e.fuzzy);
    po_message_insert(it, m);
  }
  po_message_iterator_free(it);
  g_problems.clear();
  CHECK(po_file_write(file, path.c_str(), &kHandler) != nullptr, "po_file_write " + path);
  CHECK(g_problems.empty(), "po_file_write reported: " + FirstProblem());
  po_file_free(file);

  const std::string bytes = ReadWhole(path);
  CHECK(bytes.find("msgstr \"你好，世界\"\n") != std::string::npos,
        "the Chinese text is written as UTF-8 bytes, unescaped");
  CHECK(bytes.find('\r') == std::string::npos, "LF line ends, also on Windows");
  CHECK(bytes.find("msgid \"Long text\"\nmsgstr \"\"\n\"") != std::string::npos,
        "the long text is wrapped over several lines");

  g_problems.clear();
  file = po_file_read(path.c_str(), &kHandler);
  CHECK(file != nullptr, "po_file_read " + path);
  CHECK(g_problems.empty(), "po_file_read reported: " + FirstProblem());
  if (file == nullptr) return;
  const char* read_header = po_file_domain_header(file, nullptr);
  CHECK(read_header != nullptr && std::string(read_header) == kHeader, "the header entry");
  char* content_type = po_header_field(read_header, "Content-Type");
  CHECK(Text(content_type) == "text/plain; charset=UTF-8", "Content-Type " + Text(content_type));
  std::free(content_type);

  it = po_message_iterator(file, nullptr);
  size_t n = 0;
  for (po_message_t m = po_next_message(it); m != nullptr; m = po_next_message(it)) {
    if (*po_message_msgid(m) == '\0') continue;  // the header
    if (n < std::size(kEntries)) {
      const Entry& e = kEntries[n];
      const std::string where = std::string(" of entry \"") + e.msgid + "\"";
      CHECK(Text(po_message_msgid(m)) == e.msgid, "msgid" + where);
      const std::string msgstr = Text(po_message_msgstr(m));
      const std::string comments = Text(po_message_comments(m));
      CHECK(msgstr == e.msgstr, "msgstr" + where + ": " + msgstr);
      CHECK(comments == e.comments, "comments" + where + ": " + comments);
      CHECK((po_message_is_fuzzy(m) != 0) == e.fuzzy, "fuzzy flag" + where);
      CHECK(po_message_is_obsolete(m) == 0, "obsolete flag" + where);
    }
    ++n;
  }
  po_message_iterator_free(it);
  CHECK(n == std::size(kEntries), "entries read back: " + std::to_string(n));
  po_file_free(file);
}

// gettext reports each error of a PO file to the handler, with its line, and returns the file
// all the same: a caller counts the errors.
void ReportsEachErrorWithItsLine(const std::string& path) {
  CHECK(WriteWhole(path,
                   "msgid \"one\"\n"
                   "msgstr \"一\"\n"
                   "\n"
                   "msgid \"two\"\n"
                   "msgstrx \"二\"\n"
                   "\n"
                   "msgid \"three\"\n"
                   "msgstr \"三\"\n"),
        "write " + path);
  g_problems.clear();
  po_file_t file = po_file_read(path.c_str(), &kHandler);
  if (file != nullptr) po_file_free(file);
  bool keyword_at_5 = false;
  for (const Problem& p : g_problems) {
    keyword_at_5 = keyword_at_5 || (p.severity == PO_SEVERITY_ERROR && p.lineno == 5 &&
                                    p.text.find("msgstrx") != std::string::npos);
  }
  CHECK(keyword_at_5, "the unknown keyword reported as an error at line 5");
}

// A fatal error (here: the output folder is missing) must not return to the library: thrown from
// the handler, it passes through the library's frames to the caller, which can go on using it.
void ThrowsAFatalErrorThroughTheLibrary(const std::string& readable_po) {
  po_file_t file = po_file_create();
  g_problems.clear();
  bool thrown = false;
  try {
    po_file_write(file, (readable_po + ".missing-folder/out.po").c_str(), &kHandler);
  } catch (const PoFatal&) {
    thrown = true;
  }
  CHECK(thrown, "the fatal error reached the caller as an exception");
  CHECK(!g_problems.empty() && g_problems.back().severity == PO_SEVERITY_FATAL_ERROR,
        "a fatal error reported");
  g_problems.clear();
  po_file_t again = po_file_read(readable_po.c_str(), &kHandler);
  CHECK(again != nullptr && g_problems.empty(), "po_file_read after a fatal error");
  if (again != nullptr) po_file_free(again);
  po_file_free(file);
}

void PrintsEntriesAsJson() {
  nlohmann::json entries = nlohmann::json::array();
  entries.push_back({{"key", kEntries[0].msgid}, {"chi", kEntries[0].msgstr}});
  entries.push_back({{"key", kEntries[3].msgid}, {"chi", kEntries[3].msgstr}});
  const std::string text = entries.dump();
  CHECK(text == "[{\"chi\":\"你好，世界\",\"key\":\"Hello World\"},"
                "{\"chi\":\"引号\\\"反斜杠\\\\制表\\t\","
                "\"key\":\"Quote \\\" backslash \\\\ tab \\t\"}]",
        "JSON: " + text);
  CHECK(nlohmann::json::parse(text) == entries, "JSON read back");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: po_smoke OUT.po\n");
    return 2;
  }
  const std::string path = argv[1];
  CHECK(libgettextpo_version >= 0x001500, "libgettextpo 0.21 or later");
  WritesAndReadsBackChineseEntries(path);
  ReportsEachErrorWithItsLine(path + ".broken.po");
  ThrowsAFatalErrorThroughTheLibrary(path);
  PrintsEntriesAsJson();
  if (g_failures == 0) std::printf("po_smoke: all checks passed\n");
  return g_failures == 0 ? 0 : 1;
}
