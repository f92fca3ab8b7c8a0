// raro-rev dict: export-po, import-po and update, the dictionary's road to and from the tools
// of translators (PO editors, translation memories, gettext's msgmerge).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "dict/BinaryFormat.h"
#include "dict/DictInternal.h"
#include "dict/TextFormat.h"
#include "raro-rev/Commands.h"
#include "raro-rev/dict/DictEdits.h"
#include "raro-rev/dict/DictFiles.h"
#include "raro-rev/dict/DictKeywords.h"
#include "raro-rev/dict/DictOutput.h"
#include "raro-rev/dict/PrintfDirectives.h"
#include "raro-rev/dict/DictSession.h"
#include "raro-rev/text/GbkText.h"
#include "raro-rev/po/FuzzyMatch.h"
#include "raro-rev/po/PoFiles.h"
#include "raro-rev/po/PoMerge.h"
#include "raro-rev/system/ToolFiles.h"

namespace {

// A refusal tells this many problems in its one line, then how many more there are.
constexpr size_t kProblemsTold = 3;

struct NewEntry {
  std::string key, chi, remark;  // GBK
};

// The entries of a dictionary to write, their texts one after the other in one block: a copy of
// each text and 24 bytes beside it, where strings of their own would take a hundred.
struct PackedEntries {
  std::string texts;  // key, CHI text and remark of each entry, each followed by a NUL
  struct Texts {
    uint32_t at;  // in `texts`, of the key (they come from a file of at most 200 MB)
    uint32_t key_len, chi_len;
  };
  std::vector<Texts> entries;
  void Add(const std::string& key, const std::string& chi, const std::string& remark) {
    entries.push_back({static_cast<uint32_t>(texts.size()), static_cast<uint32_t>(key.size()),
                       static_cast<uint32_t>(chi.size())});
    texts.append(key.c_str(), key.size() + 1);
    texts.append(chi.c_str(), chi.size() + 1);
    texts.append(remark.c_str(), remark.size() + 1);
  }
  size_t size() const { return entries.size(); }
  const char* Key(size_t i) const { return texts.c_str() + entries[i].at; }
  const char* Chi(size_t i) const { return Key(i) + entries[i].key_len + 1; }
  const char* Remark(size_t i) const { return Chi(i) + entries[i].chi_len + 1; }
};


// "2 messages of 'in.po' cannot become entries: A; B (and 1 more)", from the noun for one and
// for several ("message", "messages") and the rest of the sentence.
std::string Refusal(const std::vector<std::string>& problems, const char* one, const char* many,
                    const std::string& what) {
  std::string line = std::to_string(problems.size()) + " " + (problems.size() == 1 ? one : many) +
                     " " + what + ": ";
  for (size_t i = 0; i < problems.size() && i < kProblemsTold; ++i) {
    line += (i == 0 ? "" : "; ") + problems[i];
  }
  if (problems.size() > kProblemsTold) {
    line += " (and " + std::to_string(problems.size() - kProblemsTold) + " more)";
  }
  return line + "; nothing written";
}

// Why the GBK `text` cannot stand in a PO file and come back unchanged, or empty.
std::string PoProblem(const std::string& text, const char* what, std::string* utf8) {
  size_t bad = 0;
  if (!GbkToUtf8Exact(text, utf8, &bad)) {
    return std::string("its ") + what + " is not valid GBK (byte " + std::to_string(bad) + ")";
  }
  std::string back, ignored;
  if (!Utf8ToGbk(*utf8, &back, &ignored) || back != text) {
    return std::string("its ") + what + " does not convert to UTF-8 and back unchanged";
  }
  DictKeyword keyword;
  size_t offset = 0;
  if (FindKeywordInText(text, &keyword, &offset)) {
    return std::string("its ") + what + " holds the keyword " + KeywordName(keyword);
  }
  return "";
}

// The line ends of a message between the dictionary and a PO file. The dictionary's texts end
// their lines in CR LF, and gettext's tools want LF alone ("\\r" in a PO text draws a warning from
// each of them): a message whose every line end is CR LF is written with LF, and import-po puts
// the CR back in front of each LF of a text that holds no CR. A message with a bare LF or a bare
// CR in one of its texts is written as it is, with this extracted comment, and comes back as it
// is: so every text comes back byte for byte.
constexpr char kExactLineEnds[] = "raro-rev: line ends as they are (a bare LF or CR)";

// Whether every LF of `text` follows a CR and every CR comes before an LF.
bool OnlyCrLf(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) return false;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
  }
  return true;
}

// `text` with each CR LF as LF, or each LF as CR LF.
std::string WithLineEnds(const std::string& text, bool crlf) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (!crlf && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (crlf && text[i] == '\n') out += '\r';
    out += text[i];
  }
  return out;
}

// The UTF-8 message *m of a dictionary entry with the line ends a PO file wants.
void ToPoLineEnds(PoMessage* m) {
  if (OnlyCrLf(m->msgid) && OnlyCrLf(m->msgstr) && OnlyCrLf(m->comments)) {
    m->msgid = WithLineEnds(m->msgid, false);
    m->msgstr = WithLineEnds(m->msgstr, false);
    m->comments = WithLineEnds(m->comments, false);
    return;
  }
  static const std::shared_ptr<const PoSourceNotes> kExact = [] {
    auto notes = std::make_shared<PoSourceNotes>();
    notes->extracted = kExactLineEnds;
    return notes;
  }();
  m->notes = kExact;
}

// A text of the PO message `m` with the dictionary's line ends (see ToPoLineEnds).
std::string FromPoLineEnds(const PoMessage& m, const std::string& text) {
  if (text.find('\r') != std::string::npos || text.find('\n') == std::string::npos ||
      (m.notes != nullptr && m.notes->extracted.find(kExactLineEnds) != std::string::npos)) {
    return text;
  }
  return WithLineEnds(text, true);
}

// A UTF-8 text from a PO file or a key list as the dictionary is to hold it. Empty with *gbk
// set, or why it cannot be.
std::string EntryTextProblem(const std::string& utf8, const char* what, bool is_key,
                             std::string* gbk) {
  std::string ignored;
  if (!Utf8ToGbk(utf8, gbk, &ignored)) {
    return std::string("the ") + what + " " + ShownUtf8(utf8) +
           " holds a character that GBK cannot write";
  }
  if (is_key) {
    std::string why = NewKeyProblem(*gbk, what, EscapeControls(utf8));
    if (!why.empty()) return why;
  }
  DictKeyword keyword;
  size_t offset = 0;
  if (FindKeywordInText(*gbk, &keyword, &offset)) {
    return std::string("the ") + what + " " + ShownUtf8(utf8) + " holds the keyword " +
           KeywordName(keyword) + " of the text format";
  }
  return "";
}

// What is said of a PO file that began with a UTF-8 byte-order mark, which was read as absent.
std::string ByteOrderMarkNote(const std::string& path) {
  return "'" + path + "' begins with a UTF-8 byte-order mark, which was read as absent (gettext's "
         "tools refuse it: save the file as UTF-8 without one)";
}

// Adds `line` to the warning a command tells at its end.
void AddNote(DictSession* session, const std::string& line) {
  if (session->note.find(line) != std::string::npos) return;  // said once
  session->note += (session->note.empty() ? "" : "; ") + line;
}

// Whether texts of a PO file with this header charset are UTF-8 (or ASCII, which is UTF-8).
bool Utf8Charset(const PoContents& po) { return !po.has_header || PoCharsetIsUtf8(po.header); }

std::string CharsetRefusal(const std::string& path, const PoContents& po) {
  return "the header of '" + path + "' declares charset " + PoCharset(po.header) +
         "; convert it to UTF-8 first (msgconv --to-code=UTF-8); nothing written";
}

// ReadPoParts of a file the dict commands take: refused at its first part when its header names
// a charset other than UTF-8. False with *error, which says that nothing is written.
bool ReadUtf8PoParts(const std::string& path, const std::function<bool(PoContents*)>& take,
                     std::string* error) {
  std::string charset_refusal;
  auto checked = [&](PoContents* po) {
    if (po->first == 0 && !Utf8Charset(*po)) {
      charset_refusal = CharsetRefusal(path, *po);
      return false;
    }
    return take(po);
  };
  if (ReadPoParts(path, checked, error)) return true;
  *error = charset_refusal.empty() ? *error + "; nothing written" : charset_refusal;
  return false;
}

std::string MessagePlace(const std::string& path, const PoContents& po, size_t index) {
  size_t line = PoMessageLine(po, index);
  return line > 0 ? path + ":" + std::to_string(line)
                  : path + ": message " + std::to_string(index + 1);
}

// The header of an exported file: what msgfmt --check asks of a header, the language and the
// charset.
std::string ExportHeader(const std::string& dict_path) {
  char date[32] = "";
  std::time_t now = std::time(nullptr);
  if (const std::tm* utc = std::gmtime(&now))
    strftime(date, sizeof(date), "%Y-%m-%d %H:%M+0000", utc);
  return "Project-Id-Version: " + PathText(FilePath(dict_path).filename()) +
         "\nPO-Revision-Date: " + date +
         "\nLast-Translator: \nLanguage-Team: \nLanguage: zh_CN\nMIME-Version: 1.0\n"
         "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n"
         "X-Generator: raro-rev\n";
}

// Builds the dictionary of `entries` in key order and writes it; `entries` is emptied on the way,
// so that its texts and the dictionary's are not held twice while the file is written.
bool WriteEntries(PackedEntries* entries, DictFormat format, const std::string& path,
                  ExistingOutput existing, const CommandLocks& locks, std::string* error) {
  // The file's size is known before the dictionary is built: one too large is refused first.
  uint64_t bytes = format == DictFormat::kText ? 75 + 25 : kBINHeaderBytes;
  for (size_t i = 0; i < entries->size(); ++i) {
    bytes += (format == DictFormat::kText ? kTXTBlockFixedBytes : kBINRecordBytes + 3) +
             strlen(entries->Key(i)) + strlen(entries->Chi(i)) + strlen(entries->Remark(i));
  }
  if (!DictSizeFitsOneFile(format, bytes, entries->size(), error)) return false;
  std::vector<uint32_t> order(entries->size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return strcmp(entries->Key(a), entries->Key(b)) < 0;
  });
  VPHStringDict dict;
  // The pool gets its whole room at once: grown by AddEntry, it would be copied once a megabyte.
  uint64_t pool_bytes = 1;
  for (size_t i = 0; i < entries->size(); ++i) {
    pool_bytes += strlen(entries->Key(i)) + strlen(entries->Chi(i)) + strlen(entries->Remark(i)) + 12;
  }
  try {
    if (pool_bytes < kMaxDictFileBytes) dict.GrowPool(static_cast<uint32_t>(pool_bytes));
  } catch (const std::bad_alloc&) {
    *error = "the dictionary could not be built (out of memory)";
    return false;
  }
  for (uint32_t i : order) {
    // In key order each entry goes behind the last, so the table is built without moves.
    if (dict.AddEntry(entries->Key(i), entries->Chi(i), entries->Remark(i)) == nullptr) {
      *error = "the dictionary could not be built (out of memory)";
      return false;
    }
  }
  std::vector<uint32_t>().swap(order);
  *entries = PackedEntries();
  uint32_t reordered = 0;
  return WriteDictFile(dict, format, path, existing, locks, &reordered, error);
}

// Whether `path` names a PO or POT file by its extension.
bool IsPoName(const std::string& path) {
  const std::string extension = PathText(FilePath(path).extension());
  return extension == ".pot" || extension == ".po";
}

// Texts one after the other in one block, each reached by its number: a copy of each text and
// a word beside it, where strings of their own would take a hundred bytes each.
struct PackedTexts {
  std::string texts;
  std::vector<size_t> ends;  // of each text in `texts`
  void Add(std::string_view text) {
    texts.append(text.data(), text.size());
    ends.push_back(texts.size());
  }
  void Reserve(size_t count, size_t bytes) {
    ends.reserve(count);
    texts.reserve(bytes);
  }
  size_t size() const { return ends.size(); }
  bool empty() const { return ends.empty(); }
  std::string_view View(size_t i) const {
    const size_t from = i == 0 ? 0 : ends[i - 1];
    return std::string_view(texts).substr(from, ends[i] - from);
  }
  // Keeps the texts that `drop` does not mark, in place.
  void Keep(const std::vector<bool>& drop) {
    size_t to = 0, kept = 0, from = 0;
    for (size_t i = 0; i < ends.size(); ++i) {
      const size_t length = ends[i] - from;
      if (!drop[i]) {
        if (to != from) std::memmove(&texts[to], texts.data() + from, length);
        to += length;
        ends[kept++] = to;
      }
      from = ends[i];
    }
    texts.resize(to);
    ends.resize(kept);
    texts.shrink_to_fit();
    ends.shrink_to_fit();
  }
  std::string operator[](size_t i) const {
    const size_t from = i == 0 ? 0 : ends[i - 1];
    return texts.substr(from, ends[i] - from);
  }
};

// The keys of a new game version.
struct NewKeys {
  PackedTexts gbk;                   // as the dictionary holds them, in the file's order, once,
  PackedTexts utf8;                  // and as the file gives them (UTF-8); or, when asked, only
  PoMessageList messages;            // as messages, with their source notes
  bool from_po = false;              // read from a PO or POT file
  std::string header;                // its header entry's msgstr, or empty
  size_t repeated = 0;               // keys given more than once, counted once
  bool byte_order_mark = false;      // the file began with a UTF-8 byte-order mark
};

// The keys of a new game version, from a PO or POT file or a list with one key a line; with
// `as_messages`, keys->messages too. A PO file is read a part at a time.
bool ReadKeys(const std::string& path, bool as_messages, NewKeys* keys, std::string* error) {
  std::vector<std::string> problems, key_problems;
  // Every key that can be one, in the file's order, with its source notes when they are wanted.
  PackedTexts gbk, utf8;
  PoMessageList notes;
  // With `as_messages` the keys stay as messages alone: of their GBK form only a hash each, to
  // find a key given twice.
  std::vector<uint64_t> hashes;
  auto hash_of = [](const std::string& text) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
  };
  uint64_t size = 0;
  if (!RegularFileSize(path, &size, error)) return false;
  keys->from_po = IsPoName(path);
  auto candidate = [&](const std::string& msgid, const std::string& place_of) {
    std::string key;
    std::string why = EntryTextProblem(msgid, "key", true, &key);
    if (!why.empty()) {
      key_problems.push_back(place_of + ": " + why);
      return;
    }
    if (!as_messages) gbk.Add(key);
    if (!as_messages) utf8.Add(msgid);
    if (as_messages) {
      hashes.push_back(hash_of(key));
      PoMessage m;
      m.msgid = msgid;
      notes.Add(m);
    }
  };
  if (keys->from_po) {
    auto take = [&](PoContents* po) {
      if (po->first == 0) {
        keys->header = po->header;
        keys->byte_order_mark = po->byte_order_mark;
      }
      for (size_t i = 0; i < po->messages.size(); ++i) {
        const PoMessage& m = po->messages[i];
        if (m.obsolete) continue;
        if (m.plural || m.context) {
          problems.push_back(MessagePlace(path, *po, i) + ": " +
                             (m.plural ? "plural forms (msgid_plural)" : "a msgctxt") +
                             ", which a dictionary key cannot hold");
          continue;
        }
        // The place of a key is looked up only for a problem: gettext's line of a message costs
        // a check.
        std::string key;
        std::string why = EntryTextProblem(m.msgid, "key", true, &key);
        if (!why.empty()) {
          key_problems.push_back(MessagePlace(path, *po, i) + ": " + why);
          continue;
        }
        if (!as_messages) gbk.Add(key);
        if (!as_messages) utf8.Add(m.msgid);
        if (as_messages) {
          hashes.push_back(hash_of(key));
          PoMessage message;
          message.msgid = m.msgid;
          TakeSourceNotes(m, &message);
          notes.Add(message);
        }
      }
      return true;
    };
    if (!ReadUtf8PoParts(path, take, error)) return false;
  } else {
    std::string bytes;
    if (!ReadCappedFile(path, &bytes, error)) return false;
    if (const size_t bad_line = FirstNonUtf8Line(bytes)) {
      *error = NotUtf8File(path, bad_line) + "; nothing written";
      return false;
    }
    // The keys take at most the file's bytes (GBK is no longer than UTF-8), one a line.
    const size_t lines = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    if (as_messages) {
      hashes.reserve(lines);
      notes.Reserve(lines, bytes.size());
    } else {
      gbk.Reserve(lines, bytes.size());
      utf8.Reserve(lines, bytes.size());
    }
    size_t line = 0;
    for (size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // a UTF-8 byte-order mark
         at < bytes.size();) {
      size_t end = bytes.find('\n', at);
      if (end == std::string::npos) end = bytes.size();
      std::string key = bytes.substr(at, end - at);
      at = end + 1;
      ++line;
      if (!key.empty() && key.back() == '\r') key.pop_back();
      if (key.empty()) continue;
      if (key.find('\0') != std::string::npos) {
        problems.push_back(path + ":" + std::to_string(line) + ": a NUL byte");
        continue;
      }
      candidate(key, path + ":" + std::to_string(line));
    }
  }
  problems.insert(problems.end(), key_problems.begin(), key_problems.end());
  if (!problems.empty()) {
    *error = Refusal(problems, "key", "keys", "of '" + path + "' cannot be dictionary keys");
    return false;
  }
  // A key given again is counted once, where it first stands.
  const size_t count = as_messages ? notes.size() : gbk.size();
  std::vector<uint32_t> order(count);
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::vector<bool> again(count, false);
  if (!as_messages) {
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      const std::string_view x = gbk.View(a), y = gbk.View(b);
      return x != y ? x < y : a < b;
    });
    for (size_t i = 1; i < order.size(); ++i) {
      if (gbk.View(order[i]) == gbk.View(order[i - 1])) again[order[i]] = true;
    }
  } else {
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return hashes[a] != hashes[b] ? hashes[a] < hashes[b] : a < b;
    });
    // Keys of one hash are told apart by their GBK form, made again for them alone.
    auto gbk_of = [&](uint32_t i) {
      std::string key, ignored;
      Utf8ToGbk(notes.msgid(i), &key, &ignored);
      return key;
    };
    for (size_t run = 0; run < order.size();) {
      size_t end = run + 1;
      while (end < order.size() && hashes[order[end]] == hashes[order[run]]) ++end;
      for (size_t j = run + 1; j < end; ++j) {
        const std::string key = gbk_of(order[j]);
        for (size_t k = run; k < j && !again[order[j]]; ++k) {
          if (!again[order[k]] && gbk_of(order[k]) == key) again[order[j]] = true;
        }
      }
      run = end;
    }
  }
  for (size_t i = 0; i < count; ++i) keys->repeated += again[i] ? 1 : 0;
  std::vector<uint32_t>().swap(order);
  std::vector<uint64_t>().swap(hashes);
  // The keys are kept in place: a second copy of them would double the memory they take.
  if (!as_messages) {
    gbk.Keep(again);
    keys->gbk = std::move(gbk);
    utf8.Keep(again);
    keys->utf8 = std::move(utf8);
  } else {
    notes.Keep(again);
    keys->messages = std::move(notes);
  }
  if ((as_messages ? keys->messages.size() : keys->gbk.size()) == 0) {
    *error = "'" + path + "' holds no key; nothing written";
    return false;
  }
  return true;
}

constexpr size_t kAllReadBack = static_cast<size_t>(-1);

// What gettext reads back of a PO file that WritePoFile wrote: whether every message came back
// as it was written, what its check finds (as msgfmt --check reports it), and the message that
// the line of the first finding belongs to (the first whose msgstr is on that line or below).
struct ReadBack {
  bool same = false;
  std::vector<std::string> findings;
  size_t first_finding_message = 0;
};

// Whether gettext reads the PO file `path` back as `header` and `messages`, a part at a time;
// *back tells what it found.
bool ReadsBack(const std::string& path, const std::string& header, size_t count,
               const PoMessageAt& message_at, ReadBack* back) {
  std::string error;
  *back = ReadBack();
  size_t read = 0;
  bool same = true;
  const bool finished = ReadPoParts(
      path,
      [&](PoContents* part) {
        same = same && part->header == header && part->first == read &&
               part->messages.size() <= count - read;
        for (size_t i = 0; same && i < part->messages.size(); ++i) {
          same = ReadBackAsWritten(part->messages[i], message_at(read + i));
        }
        if (!same) return false;
        std::vector<std::string> findings = CheckPoFile(*part);
        if (back->findings.empty() && !findings.empty() &&
            findings.front().compare(0, path.size() + 1, path + ":") == 0) {
          const size_t line = std::strtoul(findings.front().c_str() + path.size() + 1, nullptr, 10);
          size_t at = 0;
          while (at + 1 < part->messages.size() && PoMessageLine(*part, at) < line) ++at;
          back->first_finding_message = read + at;
        }
        for (std::string& finding : findings) back->findings.push_back(std::move(finding));
        read += part->messages.size();
        return true;
      },
      &error, true, false);
  back->same = finished && same && read == count;
  return back->same;
}

// Reads back `path`, which WritePoMessages wrote of `header` and the `count` messages of
// `message_at`. kAllReadBack (with *back) when all of them come back as they were; else the
// index of the first message that does not: found by halving, each step a file (at `path`) of
// the messages before the middle.
size_t FirstMessageNotReadBack(const std::string& path, const std::string& header, size_t count,
                               const PoMessageAt& message_at, ReadBack* back) {
  std::string error;
  if (ReadsBack(path, header, count, message_at, back)) return kAllReadBack;
  size_t good = 0, bad = count;  // the first `good` read back, the first `bad` do not
  PoHeaderEntry entry;
  entry.msgstr = header;
  while (bad - good > 1) {
    const size_t middle = good + (bad - good) / 2;
    ReadBack trial;
    if (WritePoMessages(path, entry, middle, message_at, &error) &&
        ReadsBack(path, header, middle, message_at, &trial)) {
      good = middle;
    } else {
      bad = middle;
    }
  }
  return count == 0 ? 0 : bad - 1;
}

// "entry 3 'Start'": the dictionary entry of message `message`.
std::string Place(const VPHStringDict& dict, const std::vector<uint32_t>& entry_of,
                  size_t message) {
  if (message >= entry_of.size()) return "the PO file";
  const uint32_t i = entry_of[message];
  return "entry " + std::to_string(i) + " " + QuotedGbk(EntryText(dict.entries[i].eng));
}

// The entries of `dict` as export-po writes them: *messages, and the entry of each in *entry_of.
// Each entry that cannot come back unchanged from a PO file is a line in *problems instead.
void DictMessages(const VPHStringDict& dict, PoMessageList* messages,
                  std::vector<uint32_t>* entry_of, std::vector<std::string>* problems) {
  // The entries in key order, for the keys given twice: the first of each stays.
  auto key_of = [&](uint32_t i) {
    const DictEntry& e = dict.entries[i];
    return std::string_view(EntryChars(e.eng), e.eng != nullptr ? e.eng_len : 0);
  };
  std::vector<uint32_t> order(dict.count);
  for (uint32_t i = 0; i < dict.count; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const std::string_view x = key_of(a), y = key_of(b);
    return x != y ? x < y : a < b;
  });
  std::vector<uint32_t> first_of;  // of each entry whose key an earlier one holds: that one
  std::vector<uint32_t> repeats;   // those entries, in key order
  for (size_t at = 1; at < order.size(); ++at) {
    if (key_of(order[at]) != key_of(order[at - 1])) continue;
    const uint32_t first = key_of(order[at - 1]) == key_of(order[at]) && !repeats.empty() &&
                                   repeats.back() == order[at - 1]
                               ? first_of.back()
                               : order[at - 1];
    repeats.push_back(order[at]);
    first_of.push_back(first);
  }
  std::vector<uint32_t>().swap(order);
  std::vector<uint32_t> repeat_order(repeats.size());  // into repeats, by entry
  for (uint32_t r = 0; r < repeat_order.size(); ++r) repeat_order[r] = r;
  std::sort(repeat_order.begin(), repeat_order.end(),
            [&](uint32_t a, uint32_t b) { return repeats[a] < repeats[b]; });
  size_t next_repeat = 0;
  entry_of->reserve(dict.count);
  for (uint32_t i = 0; i < dict.count; ++i) {
    const DictEntry& e = dict.entries[i];
    const std::string key = EntryText(e.eng), chi = EntryText(e.chi), remark = EntryText(e.remark);
    PoMessage m;
    std::string why;
    const bool repeated =
        next_repeat < repeat_order.size() && repeats[repeat_order[next_repeat]] == i;
    if (key.empty()) {
      why = "its key is empty, which a PO file keeps for its header";
    } else if (key.front() == ' ' || key.back() == ' ') {
      why = "its key has spaces around it, which no lookup reaches";
    } else if (repeated) {
      why = "entry " + std::to_string(first_of[repeat_order[next_repeat]]) +
            " holds the same key, and gettext refuses a "
            "msgid twice";
    }
    if (repeated) ++next_repeat;
    if (why.empty()) why = PoProblem(key, "key", &m.msgid);
    if (why.empty()) why = PoProblem(chi, "CHI text", &m.msgstr);
    if (why.empty()) why = PoProblem(remark, "remark", &m.comments);
    if (!why.empty()) {
      problems->push_back(Place(dict, {i}, 0) + ": " + why);
      continue;
    }
    ToPoLineEnds(&m);
    messages->Add(m);
    entry_of->push_back(i);
  }
}

// Writes `header` and `messages` as the PO file that *pending holds for `path` and reads it back:
// true when gettext gives every message back as it was, with what its check of the file finds
// (as msgfmt --check reports it) in *findings; the file still waits for CommitPendingFile.
// False with *error.
bool WriteVerifiedPo(const std::string& path, const PoHeaderEntry& header, size_t count,
                     const PoMessageAt& message_at, PendingFile* pending,
                     std::vector<std::string>* findings, std::string* error) {
  if (!StartPendingFile(path, pending, error)) return false;
  if (!WritePoMessages(pending->temporary, header, count, message_at, error)) {
    *error = NamedAs(*error, pending->temporary, path);
    return false;
  }
  ReadBack back;
  if (!ReadsBack(pending->temporary, header.msgstr, count, message_at, &back)) {
    std::string full;
    *error = DiskLeftFull(pending->temporary, &full)
                 ? "cannot write '" + path + "': " + full + "; nothing written"
                 : "gettext does not read '" + path + "' back as it was written; nothing written";
    return false;
  }
  *findings = std::move(back.findings);
  for (std::string& finding : *findings) finding = NamedAs(finding, pending->temporary, path);
  return true;
}

// "'Say "hello"' (from 'Say "hi"')".
std::string Suggestion(const PoMessage& m) {
  return ShownUtf8(m.msgid) + " (from " + ShownUtf8(m.previous) + ")";
}

// "NEW.txt.obsolete.po": where `dict update` keeps the translations of the keys that are gone.
std::string ObsoleteFileFor(const std::string& output) { return output + ".obsolete.po"; }

}  // namespace

int RunDictExportPo(const DictOptions& o) {
  DictSession session{"export-po"};
  session.allow_errors = o.allow_errors;
  std::string error;
  if (!CheckOutputFor(o.file, o.output, ForOut(o), &error) ||
      !LockOutput(o.output, &session.locks, &error)) {
    return FailCommand(session, error);
  }
  VPHStringDict dict;
  DictFormat format;
  if (!LoadForWriting(&session, o.file, &dict, &format)) return kExitFailed;

  PoMessageList messages;
  std::vector<uint32_t> entry_of;  // the dictionary entry of each message
  std::vector<std::string> problems;
  DictMessages(dict, &messages, &entry_of, &problems);
  size_t translated = 0;
  for (size_t i = 0; i < messages.size(); ++i) translated += messages.HasTranslation(i) ? 1 : 0;
  PoMessage made;
  // A key with printf directives is marked as xgettext marks it, so that msgfmt --check compares
  // the directives of its translation with the key's.
  const PoMessageAt message_at = [&](size_t i) -> const PoMessage& {
    messages.Get(i, &made);
    if (IsPrintfFormat(made.msgid)) {
      // A dictionary's messages hold no source notes of their own: the flag is their one note.
      static const std::shared_ptr<const PoSourceNotes> kCFormat = [] {
        auto notes = std::make_shared<PoSourceNotes>();
        notes->formats.push_back("c-format");
        return notes;
      }();
      if (made.notes == nullptr) {
        made.notes = kCFormat;
      } else {
        auto notes = std::make_shared<PoSourceNotes>(*made.notes);
        notes->formats.push_back("c-format");
        made.notes = std::move(notes);
      }
    }
    return made;
  };
  if (!problems.empty()) {
    return FailCommand(session, Refusal(problems, "entry", "entries", "of '" + o.file +
                                                      "' cannot go into a PO file (see "
                                                      "'raro-rev dict check')"));
  }

  const std::string header = ExportHeader(o.file);
  PendingFile pending;
  PoHeaderEntry header_entry;
  header_entry.msgstr = header;
  if (!StartPendingFile(o.output, &pending, &error)) return FailCommand(session, error);
  if (!WritePoMessages(pending.temporary, header_entry, messages.size(), message_at, &error)) {
    return FailCommand(session, NamedAs(error, pending.temporary, o.output));
  }
  // What gettext reads back must be what was meant; a message that does not come back is told
  // by its dictionary entry.
  ReadBack back;
  size_t differs =
      FirstMessageNotReadBack(pending.temporary, header, messages.size(), message_at, &back);
  if (differs != kAllReadBack) {
    return FailCommand(session, Place(dict, entry_of, differs) +
                                    ": gettext does not read its message back as it was "
                                    "written; nothing written");
  }
  std::vector<std::string> findings = std::move(back.findings);
  // gettext names a line of the file it read; the user knows the message by its entry. Only the
  // first finding is told, so only it is placed: finding a line's message costs a gettext check
  // of each message before it.
  if (!findings.empty() &&
      findings.front().compare(0, pending.temporary.size() + 1, pending.temporary + ":") == 0) {
    std::string& finding = findings.front();
    const size_t text = finding.find(": ", pending.temporary.size() + 1);
    finding = Place(dict, entry_of, back.first_finding_message) +
              (text != std::string::npos ? finding.substr(text) : std::string());
  }
  if (!CheckOutputPath(o.output, ForOut(o), &error) ||
      !StillAsLocked(session.locks, o.output, &error) || !CommitPendingFile(&pending, &error)) {
    return FailCommand(session, error);
  }
  std::cout << "exported " << Plural(messages.size(), "entry", "entries") << " to " << o.output
            << " (" << translated << " translated, " << messages.size() - translated
            << " untranslated)" << std::endl;
  // The file holds every entry as it is and import-po takes it back unchanged, so what gettext's
  // stricter check finds (a line end that ends only one text of a message, which the game's
  // texts may well have) is told, not refused.
  if (!findings.empty()) {
    session.note = "gettext's check finds " + Plural(findings.size(), "problem", "problems") +
                   " in the texts, which msgfmt --check will report too (import-po takes the "
                   "file back unchanged); the first: " +
                   findings.front();
  }
  return FinishCommand(session);
}

int RunDictImportPo(const DictOptions& o) {
  DictSession session{"import-po"};
  std::string error;
  uint64_t size = 0;
  if (!CheckOutputFor(o.input, o.output, ForOut(o), &error) ||
      !RegularFileSize(o.input, &size, &error) || !LockOutput(o.output, &session.locks, &error)) {
    return FailCommand(session, error);
  }
  // The messages become entries a part of the file at a time, so that gettext holds one part.
  PackedEntries entries;
  std::vector<std::string> problems;
  size_t obsolete = 0, fuzzy = 0, untranslated = 0;
  auto take = [&](PoContents* po) {
    if (po->first == 0 && po->byte_order_mark) AddNote(&session, ByteOrderMarkNote(o.input));
    for (size_t i = 0; i < po->messages.size(); ++i) {
      const PoMessage& m = po->messages[i];
      if (m.obsolete) {
        ++obsolete;
        continue;
      }
      std::string why;
      NewEntry e;
      if (m.plural) {
        why = "plural forms (msgid_plural), which a dictionary entry cannot hold";
      } else if (m.context) {
        why = "a msgctxt, which a dictionary key cannot hold";
      }
      if (why.empty()) why = EntryTextProblem(FromPoLineEnds(m, m.msgid), "msgid", true, &e.key);
      if (why.empty()) {
        why = EntryTextProblem(FromPoLineEnds(m, m.msgstr), "msgstr", false, &e.chi);
      }
      if (why.empty()) {
        why = EntryTextProblem(FromPoLineEnds(m, m.comments), "comment", false, &e.remark);
      }
      if (!why.empty()) {
        problems.push_back(MessagePlace(o.input, *po, i) + ": " + why);
        continue;
      }
      if (m.fuzzy && !o.fuzzy && !e.chi.empty()) {
        e.chi.clear();
        ++fuzzy;
      } else if (e.chi.empty()) {
        ++untranslated;
      }
      entries.Add(e.key, e.chi, e.remark);
    }
    return true;
  };
  if (!ReadUtf8PoParts(o.input, take, &error)) return FailCommand(session, error);
  if (!problems.empty()) {
    return FailCommand(session,
                       Refusal(problems, "message", "messages",
                               "of '" + o.input + "' cannot become entries"));
  }
  const size_t count = entries.size();
  if (!WriteEntries(&entries, o.binary ? DictFormat::kBinary : DictFormat::kText, o.output,
                    ForOut(o), session.locks, &error)) {
    return FailCommand(session, error);
  }
  std::cout << "imported " << Plural(count, "entry", "entries") << " into " << o.output
            << " ("
            << count - fuzzy - untranslated << " translated, " << fuzzy
            << " fuzzy left untranslated, " << untranslated << " untranslated; " << obsolete
            << " obsolete skipped)" << std::endl;
  return FinishCommand(session);
}

int RunDictUpdate(const DictOptions& o) {
  DictSession session{"update"};
  session.allow_errors = o.allow_errors;
  std::string error;
  const std::string obsolete_path = ObsoleteFileFor(o.output);
  if (!CheckOutputFor(o.file, o.output, ForOut(o), &error) ||
      !CheckOutputFor(o.keys_file, o.output, ForOut(o), &error) ||
      !LockOutput(o.output, &session.locks, &error) ||
      !LockOutput(obsolete_path, &session.locks, &error)) {
    return FailCommand(session, error);
  }
  VPHStringDict dict;
  DictFormat format;
  if (!LoadForWriting(&session, o.file, &dict, &format)) return kExitFailed;
  NewKeys keys;
  if (!ReadKeys(o.keys_file, false, &keys, &error)) return FailCommand(session, error);
  if (keys.byte_order_mark) AddNote(&session, ByteOrderMarkNote(o.keys_file));

  // The entries by trimmed key, and the new keys in key order: sorted numbers, where maps of
  // strings would take a hundred bytes an entry.
  std::vector<std::string_view> trimmed(dict.count);
  std::vector<std::string> spaced;  // the trimmed copies of keys with spaces around them
  spaced.reserve(dict.count);
  for (uint32_t i = 0; i < dict.count; ++i) {
    const DictEntry& e = dict.entries[i];
    std::string_view key(EntryChars(e.eng), e.eng != nullptr ? e.eng_len : 0);
    if (!key.empty() && (key.front() == ' ' || key.back() == ' ')) {
      spaced.push_back(TrimmedKey(std::string(key)));
      key = spaced.back();
    }
    trimmed[i] = key;
  }
  std::vector<uint32_t> old(dict.count);  // entries in trimmed-key order
  for (uint32_t i = 0; i < dict.count; ++i) old[i] = i;
  std::sort(old.begin(), old.end(), [&](uint32_t a, uint32_t b) {
    return trimmed[a] != trimmed[b] ? trimmed[a] < trimmed[b] : a < b;
  });
  for (size_t at = 1; at < old.size(); ++at) {
    if (trimmed[old[at]] == trimmed[old[at - 1]]) {
      return FailCommand(session, "entries " + std::to_string(old[at - 1]) + " and " +
                                      std::to_string(old[at]) + " of '" + o.file +
                                      "' both hold the key " +
                                      QuotedGbk(std::string(trimmed[old[at]])) +
                                      "; remove one first; nothing written");
    }
  }
  auto find_old = [&](const std::string& key) -> int64_t {
    auto it = std::lower_bound(old.begin(), old.end(), key, [&](uint32_t i, const std::string& k) {
      return trimmed[i] < k;
    });
    return it != old.end() && trimmed[*it] == key ? static_cast<int64_t>(*it) : -1;
  };
  std::vector<uint32_t> wanted_order(keys.gbk.size());  // the new keys, sorted
  for (uint32_t k = 0; k < wanted_order.size(); ++k) wanted_order[k] = k;
  const PackedTexts& new_gbk = keys.gbk;
  std::sort(wanted_order.begin(), wanted_order.end(),
            [&](uint32_t a, uint32_t b) { return new_gbk.View(a) < new_gbk.View(b); });
  auto wanted = [&](std::string_view key) {
    auto it = std::lower_bound(
        wanted_order.begin(), wanted_order.end(), key,
        [&](uint32_t k, std::string_view x) { return new_gbk.View(k) < x; });
    return it != wanted_order.end() && new_gbk.View(*it) == key;
  };
  PackedEntries entries;
  std::vector<size_t> added;  // into keys.gbk
  for (size_t k = 0; k < keys.gbk.size(); ++k) {
    const std::string key = keys.gbk[k];
    const int64_t at = find_old(key);
    if (at < 0) {
      entries.Add(key, "", "");
      added.push_back(k);
      continue;
    }
    const DictEntry& e = dict.entries[at];
    entries.Add(key, EntryText(e.chi), EntryText(e.remark));
  }
  // The entries of the keys that are gone; those with a translation or a remark go to the file
  // of obsolete messages unless they stay (--keep-obsolete) or are dropped (--drop-obsolete).
  std::vector<std::string> dropped, gone;  // left out; kept as they were (--keep-obsolete)
  std::vector<PoMessage> obsolete;
  std::vector<std::string> offered;  // the translated gone keys, UTF-8, for the suggestions
  for (uint32_t i : old) {
    if (wanted(trimmed[i])) continue;
    const std::string key(trimmed[i]);
    const DictEntry& e = dict.entries[i];
    const std::string chi = EntryText(e.chi), remark = EntryText(e.remark);
    if (!chi.empty()) offered.push_back(GbkToUtf8(key));
    if (o.keep_obsolete) {
      entries.Add(key, chi, remark);
      gone.push_back(key);
      continue;
    }
    if (o.drop_obsolete || (chi.empty() && remark.empty())) {
      dropped.push_back(key);
      continue;
    }
    PoMessage m;
    std::string why = PoProblem(key, "key", &m.msgid);
    // gettext writes no obsolete message without a translation: the remark would be lost.
    if (why.empty() && chi.empty()) {
      why = "it has a remark and no translation, and a PO file keeps no obsolete message "
            "without one";
    }
    if (why.empty()) why = PoProblem(chi, "CHI text", &m.msgstr);
    if (why.empty()) why = PoProblem(remark, "remark", &m.comments);
    if (!why.empty()) {
      return FailCommand(session, "entry " + std::to_string(i) + " " + QuotedGbk(key) +
                                      ", whose key is gone, cannot be kept in " + obsolete_path +
                                      ": " + why +
                                      "; keep it with --keep-obsolete or leave it out with "
                                      "--drop-obsolete; nothing written");
    }
    ToPoLineEnds(&m);
    m.obsolete = true;
    obsolete.push_back(std::move(m));
  }
  // The dictionary read is no longer needed: its memory goes before the new one is built.
  std::vector<std::string_view>().swap(trimmed);
  std::vector<std::string>().swap(spaced);
  std::vector<uint32_t>().swap(old);
  std::vector<uint32_t>().swap(wanted_order);
  EmptyDictionary(dict);
  // New keys that look made from a gone key: the dictionary cannot mark a guess, so they are
  // named for a review with update-po.
  std::vector<std::pair<size_t, size_t>> close;  // (added key, offered key)
  if (!offered.empty()) {
    const FuzzyIndex index = BuildFuzzyIndex(offered);
    std::vector<std::string_view> wanted;
    wanted.reserve(added.size());
    for (size_t k : added) wanted.push_back(keys.utf8.View(k));
    const std::vector<size_t> found = FindClosestKeys(index, wanted);
    for (size_t a = 0; a < added.size(); ++a) {
      if (found[a] != kNoCloseKey) close.emplace_back(added[a], found[a]);
    }
  }

  PendingFile pending;
  std::vector<std::string> findings;
  if (!obsolete.empty()) {
    PoHeaderEntry header;
    header.msgstr = ExportHeader(o.file);
    if (!CheckOutputFor(o.file, obsolete_path, ForOut(o), &error) ||
        !CheckOutputFor(o.keys_file, obsolete_path, ForOut(o), &error)) {
      return FailCommand(session, error);
    }
    if (!WriteVerifiedPo(obsolete_path, header, obsolete.size(),
                         [&](size_t i) -> const PoMessage& { return obsolete[i]; }, &pending,
                         &findings, &error) ||
        !CheckOutputPath(obsolete_path, ForOut(o), &error)) {
      return FailCommand(session, error);
    }
  }
  if (!WriteEntries(&entries, format, o.output, ForOut(o), session.locks, &error)) {
    return FailCommand(session, error);
  }
  if (!obsolete.empty() && (!StillAsLocked(session.locks, obsolete_path, &error) ||
                            !CommitPendingFile(&pending, &error))) {
    return FailCommand(session, error + "; " + o.output + " is written, but the translations of " +
                                    Plural(obsolete.size(), "removed key", "removed keys") +
                                    " are not saved: run again with --force, or --keep-obsolete");
  }
  if (!o.quiet) {
    for (size_t k : added) std::cout << "added:   " << QuotedGbk(keys.gbk[k]) << "\n";
    for (const std::string& key : gone) {
      std::cout << "kept, no longer in the keys: " << QuotedGbk(key) << "\n";
    }
    for (const PoMessage& m : obsolete) std::cout << "obsolete: " << ShownUtf8(m.msgid) << "\n";
    for (const std::string& key : dropped) std::cout << "dropped: " << QuotedGbk(key) << "\n";
    for (const auto& [k, from] : close) {
      std::cout << "close to a removed key: " << ShownUtf8(keys.utf8[k]) << " (like "
                << ShownUtf8(offered[from]) << ")\n";
    }
  }
  std::cout << "updated " << o.file << " to the " << Plural(keys.gbk.size(), "key", "keys")
            << " of " << o.keys_file << ": kept " << keys.gbk.size() - added.size() << ", added "
            << added.size();
  if (o.keep_obsolete) std::cout << ", kept obsolete " << gone.size();
  if (!o.keep_obsolete) std::cout << ", obsolete " << obsolete.size() << ", dropped " << dropped.size();
  if (keys.repeated > 0) {
    std::cout << " (" << Plural(keys.repeated, "repeated key", "repeated keys")
              << " counted once)";
  }
  std::cout << "; saved to " << o.output << std::endl;
  if (!obsolete.empty()) {
    std::cout << "the translations of the " << Plural(obsolete.size(), "removed key", "removed keys")
              << " are kept as obsolete messages in " << obsolete_path << std::endl;
  }
  if (!close.empty()) {
    std::cout << Plural(close.size(), "new key is", "new keys are")
              << " close to a removed key and came in untranslated; for a translation to review, "
                 "merge a PO file instead: raro-rev dict update-po "
              << o.file << " " << o.keys_file << " --out NEW.po" << std::endl;
  }
  return FinishCommand(session);
}

int RunDictUpdatePo(const DictOptions& o) {
  DictSession session{"update-po"};
  session.allow_errors = o.allow_errors;
  std::string error;
  // --update writes the merge over OLD, which stays locked from before it is read until it is
  // replaced, and keeps it as it was as OLD~.
  const std::string output = o.update_old ? o.file : o.output;
  if (o.update_old) {
    if (!IsPoName(o.file)) {
      return FailCommand(session, "--update replaces a PO file (.po), and '" + o.file +
                                      "' is none; give --out NEW.po instead; nothing written");
    }
    if (!LockCommandFiles({{o.file, IfMissing::kLockName}}, &session.locks, &error)) {
      return FailCommand(session, error + "; nothing written");
    }
  } else if (!CheckOutputFor(o.file, o.output, ForOut(o), &error) ||
             !CheckOutputFor(o.keys_file, o.output, ForOut(o), &error) ||
             !LockOutput(o.output, &session.locks, &error)) {
    return FailCommand(session, error);
  }
  // The team's file: a PO file, or a dictionary taken as export-po would write it.
  PoHeaderEntry header;
  PoMessageList old_messages;
  if (IsPoName(o.file)) {
    uint64_t size = 0;
    std::vector<std::string> problems;
    if (!RegularFileSize(o.file, &size, &error)) return FailCommand(session, error);
    // The team's file is read a part at a time into a compact list, whose texts take less than
    // the file's bytes.
    old_messages.Reserve(0, static_cast<size_t>(size));
    auto take = [&](PoContents* po) {
      if (po->first == 0) {
        header.msgstr = po->header;
        header.comments = po->header_comments;
        header.fuzzy = po->header_fuzzy;
        if (po->byte_order_mark) AddNote(&session, ByteOrderMarkNote(o.file));
      }
      for (size_t i = 0; i < po->messages.size(); ++i) {
        const PoMessage& m = po->messages[i];
        if (m.plural || m.context) {
          problems.push_back(MessagePlace(o.file, *po, i) + ": " +
                             (m.plural ? "plural forms (msgid_plural)" : "a msgctxt") +
                             ", which a dictionary entry cannot hold");
        }
        old_messages.Add(m);
      }
      return true;
    };
    if (!ReadUtf8PoParts(o.file, take, &error)) return FailCommand(session, error);
    if (!problems.empty()) {
      return FailCommand(session, Refusal(problems, "message", "messages",
                                          "of '" + o.file + "' cannot be merged"));
    }
    // The room reserved for the file's bytes goes before the merge's index takes its own.
    old_messages.ShrinkToFit();
  } else {
    VPHStringDict dict;
    DictFormat format;
    if (!LoadForWriting(&session, o.file, &dict, &format)) return kExitFailed;
    std::vector<uint32_t> entry_of;
    std::vector<std::string> problems;
    DictMessages(dict, &old_messages, &entry_of, &problems);
    if (!problems.empty()) {
      return FailCommand(session, Refusal(problems, "entry", "entries", "of '" + o.file +
                                                        "' cannot go into a PO file (see "
                                                        "'raro-rev dict check')"));
    }
    header.msgstr = ExportHeader(o.file);
  }
  NewKeys keys;
  if (!ReadKeys(o.keys_file, true, &keys, &error)) return FailCommand(session, error);
  if (keys.byte_order_mark) AddNote(&session, ByteOrderMarkNote(o.keys_file));

  PoMergeOptions options;
  options.fuzzy_matching = !o.no_fuzzy_matching;
  options.drop_obsolete = o.drop_obsolete;
  options.source_from_new = keys.from_po;
  // The keys as the dictionary holds them are not needed here: their memory goes.
  keys.gbk = PackedTexts();
  keys.utf8 = PackedTexts();
  const PoMergeResult merged = MergePoMessages(old_messages, keys.messages, options);
  if (keys.from_po) header.msgstr = MergedHeader(header.msgstr, keys.header);
  PoMessage made;
  const PoMessageAt merged_at = [&](size_t i) -> const PoMessage& {
    MergedMessage(merged, old_messages, keys.messages, i, &made);
    return made;
  };

  PendingFile pending;
  std::vector<std::string> findings;
  const std::string backup = o.file + "~";
  if (!WriteVerifiedPo(output, header, merged.sources.size(), merged_at, &pending, &findings,
                       &error)) {
    return FailCommand(session, error);
  }
  if (o.update_old ? !CommitKeepingBackup(&pending, backup, session.locks, o.file, &error)
                   : (!CheckOutputPath(o.output, ForOut(o), &error) ||
                      !StillAsLocked(session.locks, o.output, &error) ||
                      !CommitPendingFile(&pending, &error))) {
    return FailCommand(session, error);
  }
  if (!o.quiet) {
    for (size_t at : merged.fuzzy) std::cout << "fuzzy:    " << Suggestion(merged_at(at)) << "\n";
    for (size_t at : merged.added) {
      std::cout << "added:    " << ShownUtf8(merged_at(at).msgid) << "\n";
    }
    for (size_t at : merged.obsolete) {
      std::cout << "obsolete: " << ShownUtf8(merged_at(at).msgid) << "\n";
    }
    for (const std::string& msgid : merged.dropped) {
      std::cout << "dropped:  " << ShownUtf8(msgid) << "\n";
    }
  }
  std::cout << "updated " << o.file << " to the " << Plural(keys.messages.size(), "key", "keys")
            << " of " << o.keys_file << ": kept " << merged.kept << ", revived " << merged.revived
            << ", fuzzy "
            << merged.fuzzy.size() << ", added " << merged.added.size() << ", obsolete "
            << merged.obsolete.size() << ", dropped " << merged.dropped.size();
  if (merged.dropped_translated > 0) {
    std::cout << " (" << Plural(merged.dropped_translated, "translation", "translations")
              << " among them, --drop-obsolete)";
  }
  if (keys.repeated > 0) {
    std::cout << " (" << Plural(keys.repeated, "repeated key", "repeated keys")
              << " counted once)";
  }
  if (o.update_old) {
    std::cout << "; saved to " << o.file << " (the file as it was: " << backup << ")" << std::endl;
  } else {
    std::cout << "; saved to " << o.output << std::endl;
  }
  if (!findings.empty()) {
    AddNote(&session, "gettext's check finds " + Plural(findings.size(), "problem", "problems") +
                          " in the texts, which msgfmt --check will report too; the first: " +
                          findings.front());
  }
  return FinishCommand(session);
}
