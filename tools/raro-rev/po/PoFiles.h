// PO files through GNU gettext's own library, libgettextpo: read, write and check them as
// gettext's tools do. Nothing here reads or writes PO syntax itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the source says of a message: the extracted comments ("#. ..."), joined as
// PoMessage::comments are; the places ("#: file:line"; line (size_t)-1 when none); the format
// flags that gettext's checks know ("c-format"); the numeric range ("#, range: 0..10", -1 when
// none).
struct PoSourceNotes {
  std::string extracted;
  std::vector<std::pair<std::string, size_t>> places;
  std::vector<std::string> formats;
  int range_min = -1, range_max = -1;
};

// One message of a PO file, the header entry apart. The source notes, which most messages of a
// dictionary lack, are held apart (and shared by copies), so that a message of a large file
// costs its texts and little more.
struct PoMessage {
  std::string msgid;
  std::string msgstr;    // "" when untranslated
  std::string comments;  // the translator comments ("# ..."), lines joined by LF, no LF at the end
  bool fuzzy = false;
  bool obsolete = false;  // "#~"
  bool plural = false;    // has msgid_plural
  bool context = false;   // has msgctxt
  bool has_previous = false;  // "#| msgid": the key the translation was made for
  std::string previous;
  std::shared_ptr<const PoSourceNotes> notes;  // null when there are none
};

// Whether `read`, a message gettext read back, is `written` as gettext keeps it: its texts,
// comments, marks and previous key; the fuzzy mark only where there is a translation (gettext
// writes none on an untranslated message).
bool ReadBackAsWritten(const PoMessage& read, const PoMessage& written);

// Messages kept compactly: their texts one after the other in one block, with a record of 28
// bytes or so each, where PoMessage objects take several times their texts for a short message.
class PoMessageList {
 public:
  void Add(const PoMessage& message);
  // Room for `messages` messages of `text_bytes` bytes of texts, so that the list does not grow
  // by copies of itself.
  void Reserve(size_t messages, size_t text_bytes) {
    records_.reserve(messages);
    texts_.reserve(text_bytes);
  }
  // Gives back the room reserved beyond what the messages take.
  void ShrinkToFit() {
    texts_.shrink_to_fit();
    records_.shrink_to_fit();
    notes_.shrink_to_fit();
  }
  size_t size() const { return records_.size(); }
  bool empty() const { return records_.empty(); }
  // Message `i` whole, into *message.
  void Get(size_t i, PoMessage* message) const;
  std::string msgid(size_t i) const;
  // The same bytes in place: valid while the list is neither changed nor destroyed.
  std::string_view msgid_view(size_t i) const {
    return std::string_view(texts_).substr(records_[i].at, records_[i].lengths[0]);
  }
  bool HasTranslation(size_t i) const { return records_[i].lengths[1] > 0; }
  bool obsolete(size_t i) const { return (records_[i].flags & kObsolete) != 0; }
  // Keeps the messages that `drop` does not mark, in place.
  void Keep(const std::vector<bool>& drop);

 private:
  enum : uint8_t { kFuzzy = 1, kObsolete = 2, kPlural = 4, kContext = 8, kPrevious = 16 };
  struct Record {
    uint32_t at;  // in texts_: msgid, msgstr, comments, previous, one after the other (a PO
                  // file the tool reads is at most 200 MB)
    uint32_t lengths[4];
    uint8_t flags;
  };
  std::string texts_;
  std::vector<Record> records_;
  std::vector<std::shared_ptr<const PoSourceNotes>> notes_;  // empty while no message has any
};

// Whether the message holds anything of the source besides its msgid.
bool HasSourceNotes(const PoMessage& message);

// Sets the source notes of *to (extracted comments, places, format flags, range) to those of
// `from`; its "#|" previous msgid stays.
void TakeSourceNotes(const PoMessage& from, PoMessage* to);

// What a read gives. Owns the file gettext holds in memory (for PoMessageLine) until destroyed.
struct PoContents {
  bool has_header = false;
  std::string header;               // the header entry's msgstr
  std::string header_comments;      // its translator comments, joined as PoMessage::comments
  bool header_fuzzy = false;
  std::vector<PoMessage> messages;  // in file order, obsolete ones included
  void* file = nullptr;             // gettext's po_file_t
  std::vector<void*> handles;       // gettext's po_message_t of each message
  std::string path;                 // the file read, as the tool names it
  std::string library_name;         // the same, as gettext was given it (LibraryPath)
  // A file read in parts (ReadPoParts) keeps no gettext file: the line of each message instead,
  // what gettext's check found when asked, and the index in the file of the first message.
  std::vector<size_t> lines;
  std::vector<std::string> findings;
  size_t first = 0;
  bool byte_order_mark = false;  // the file begins with a UTF-8 byte-order mark, read as absent
  PoContents() = default;
  PoContents(const PoContents&) = delete;
  PoContents& operator=(const PoContents&) = delete;
  ~PoContents();
};

// Reads the PO (or POT) file `path` with gettext's reader, as strictly as msgfmt --check: true
// with *po when the file is not empty, holds no NUL byte, has a header entry and gettext reports
// no error; false with *error, one line: LibraryPath's when the ANSI code page cannot hold the
// name, ReadCappedFile's when it cannot be read, "in.po:3: ..." for an empty file, a NUL byte,
// no header, or bytes that are not UTF-8 where the header names no other charset
// (NotUtf8File's, on every system), else one that gives the file, the line and gettext's own words for the first
// problems ("gettext rejects 'in.po': in.po:12: duplicate message definition (and 2 more
// problems)"). A UTF-8 byte-order mark in front is read as absent (byte_order_mark). Texts stand as the file holds them (the header's charset says what they are),
// except that a file whose every line ends in CR LF reads as if it ended in LF.
// With `check`, what gettext's check finds is kept for CheckPoFile.
bool ReadPoFile(const std::string& path, PoContents* po, std::string* error, bool check = false);

// Reads `path` as ReadPoFile does, a part of its messages at a time, so that gettext never holds
// more than a part: `take` is given each part in file order (every part holds the header's
// fields; PoMessageLine and CheckPoFile answer for its messages, and `first` is the index of its
// first message in the file) and returns false to stop. A file of up to 1 MiB, or one whose
// lines do not show where its messages begin, is one part. A msgid defined twice is refused
// however far apart, unless `duplicates` is false (a read-back of what the tool wrote, which
// compares every message itself, keeps no msgids for it). True after the last part; false with
// *error (or when `take` stopped).
bool ReadPoParts(const std::string& path, const std::function<bool(PoContents*)>& take,
                 std::string* error, bool check = false, bool duplicates = true);

// The line gettext names for message `index` of `po` (the line of its msgstr, as msgfmt reports
// it), or 0 when gettext does not tell (an obsolete message).
size_t PoMessageLine(const PoContents& po, size_t index);

// The value of header field `field` ("Content-Type"), or empty when the header lacks it; and
// the charset that a Content-Type value names ("UTF-8"), or empty.
std::string PoHeaderField(const std::string& header, const char* field);
std::string PoCharset(const std::string& header);

// Whether the texts of a file with this header are UTF-8: its charset is UTF-8, ASCII (a part
// of it), or none (a template's "CHARSET").
bool PoCharsetIsUtf8(const std::string& header);

// The header entry of a file to write: its msgstr, its translator comments and its fuzzy mark.
struct PoHeaderEntry {
  std::string msgstr;
  std::string comments;
  bool fuzzy = false;
};

// Writes a PO file to `path` (which gettext creates or replaces) with gettext's writer: the
// header entry, then `messages` in order, with everything a PoMessage holds (its plural and
// context marks apart), obsolete ones as "#~". ReadPoFile gives every comment text back as it
// was, a line that ends in a backslash too. True on success; false with *error.
bool WritePoFile(const std::string& path, const PoHeaderEntry& header,
                 const std::vector<PoMessage>& messages, std::string* error);

// Message `i` of a file being written, made when it is wanted: valid until the next call.
using PoMessageAt = std::function<const PoMessage&(size_t i)>;

// As WritePoFile, of the `count` messages that `message_at` gives.
bool WritePoMessages(const std::string& path, const PoHeaderEntry& header, size_t count,
                     const PoMessageAt& message_at, std::string* error);
bool WritePoFile(const std::string& path, const std::string& header,
                 const std::vector<PoMessage>& messages, std::string* error);

// What gettext's check of the file read into `po` finds, as msgfmt --check finds it: each problem
// of error severity as "path:line: text". Empty when there is none.
std::vector<std::string> CheckPoFile(const PoContents& po);
