/*
 * Checks a dictionary and collects what is wrong with it in a DictReport. CheckDictFile loads a
 * file and hands it to CheckLoadedDict, or explains why it does not load; DictErrorHint runs the
 * same checks on a dictionary already loaded and condenses them into one line. For a text file the
 * raw bytes are compared with the places the loaded entries point to, which shows blocks the load
 * skipped or merged; the entries themselves are then checked in either format. Those comparisons
 * need the pool as the load left it, because file offsets are computed from pointers into it.
 */
#include "tools/raro-rev/DictCheck.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "dict/VPHStringDict.h"
#include "tools/raro-rev/DictKeywords.h"
#include "tools/raro-rev/GbkText.h"
#include "tools/raro-rev/ToolFiles.h"

namespace {

// The CompareKeys result that means the first key sorts after the second.
constexpr int32_t kSortsAfter = 3;
const char* const kTextName[3] = {"key", "CHI text", "remark"};

// Key, CHI text and remark stand in the order of kTextName, so one index picks a text's pointer,
// length, name and the size of its start keyword.
struct Texts {
  const char* pointer[3];
  uint32_t length[3];
};

Texts TextsOf(const DictEntry& e) {
  return {{e.eng, e.chi, e.remark}, {e.eng_len, e.chi_len, e.remark_len}};
}

// Counts a finding before deciding whether to keep it. Beyond kFindingsKeptPerCode findings of one
// code the details are dropped, yet errors and warnings still grow, so those totals can exceed the
// size of findings.
void Add(DictReport* report, FindingLevel level, const char* code, int64_t entry,
         const std::string& key, int64_t offset, std::string what, std::string todo) {
  ++(level == FindingLevel::kError ? report->errors : report->warnings);
  if (++report->found_per_code[code] > kFindingsKeptPerCode) {
    ++report->not_kept;
    return;
  }
  DictFinding f;
  f.level = level;
  f.code = code;
  f.entry = entry;
  f.key = key;
  f.offset = offset;
  f.what = std::move(what);
  f.todo = std::move(todo);
  report->findings.push_back(std::move(f));
}

std::string Quoted(const std::string& gbk) { return "'" + EscapeControls(GbkToUtf8(gbk)) + "'"; }

// Where a text of a dictionary loaded from a text file lies in the file: the pool holds the
// file's bytes from offset 0. -1 for a text outside the pool.
int64_t FileOffset(const VPHStringDict& dict, const char* text) {
  // The position just behind the last used byte still counts as inside, so an empty text at the
  // very end of the pool gets an offset too.
  if (dict.pool == nullptr || text < dict.pool || text > dict.pool + dict.pool_used) return -1;
  return text - dict.pool;
}

struct Range {
  int64_t begin, end;  // [begin, end)
};

// Tests only the last range that begins at or before the offset, so the ranges must be sorted and
// must not overlap. With [10, 20) and [30, 35), offset 20 finds the first range and is outside it,
// because the end is exclusive.
bool Inside(const std::vector<Range>& sorted, int64_t offset) {
  auto it = std::upper_bound(sorted.begin(), sorted.end(), offset,
                             [](int64_t o, const Range& r) { return o < r.begin; });
  return it != sorted.begin() && offset < std::prev(it)->end;
}

// Where the texts of the entries loaded from a text file lie in it, sorted; empty when the
// entries do not point into the file as loaded.
std::vector<Range> LoadedTexts(const VPHStringDict& dict) {
  std::vector<Range> texts;
  for (uint32_t i = 0; i < dict.count; ++i) {
    Texts t = TextsOf(dict.entries[i]);
    for (int k = 0; k < 3; ++k) {
      int64_t at = FileOffset(dict, t.pointer[k]);
      // One text outside the pool voids the whole list, since a partial one would make keywords
      // inside the omitted texts look like stray ones.
      if (at < 0) return {};
      texts.push_back({at, at + t.length[k]});
    }
  }
  std::sort(texts.begin(), texts.end(),
            [](const Range& a, const Range& b) { return a.begin < b.begin; });
  return texts;
}

// The checks of a text file's bytes: NUL bytes and the order of the keywords. Keywords inside
// the loaded `texts` are left to the entry checks, which name the entry.
void CheckTextBytes(const std::string& bytes, std::vector<KeywordAt> keywords,
                    const std::vector<Range>& texts, DictReport* report) {
  size_t nul = bytes.find('\0');
  if (nul != std::string::npos) {
    size_t count = static_cast<size_t>(std::count(bytes.begin(), bytes.end(), '\0'));
    Add(report, FindingLevel::kError, "nul", -1, "", static_cast<int64_t>(nul),
        "a NUL byte (" + std::to_string(count) +
            " in all): every search of the load stops at the first one, so nothing behind it "
            "loads",
        "remove the NUL bytes (a file saved as UTF-16 is full of them: save it as GBK)");
  }
  // The list is a copy, so the caller's keywords stay complete for CheckLostBlocks. With no texts
  // given, as for a file that did not load, nothing is removed and the order of all keywords is
  // checked.
  keywords.erase(std::remove_if(keywords.begin(), keywords.end(),
                                [&](const KeywordAt& k) {
                                  return Inside(texts, static_cast<int64_t>(k.offset));
                                }),
                 keywords.end());
  VisitBlockOrder(keywords, [&](const BlockDeviation& d) {
    // A deviation at the end has no keyword to point at, so it gets the place where the readable
    // text stops: the first NUL or the file's end. In 100 bytes with a NUL at 40 that is 40.
    int64_t offset = static_cast<int64_t>(d.at_end ? std::min(bytes.size(), strlen(bytes.c_str()))
                                                   : d.found.offset);
    Add(report, FindingLevel::kError, "structure", -1, "", offset, DescribeDeviation(d, false),
        d.at_end ? "complete the last block or remove it"
                 : "put the missing keyword in its place, on a line of its own, or mend its "
                   "spelling");
  });
}

// Blocks of a text file that load as no entry: keywords that start a block or a section but
// that no loaded entry uses, and that lie in no loaded text (those are reported as texts that
// hold a keyword).
void CheckLostBlocks(const VPHStringDict& dict, const std::vector<KeywordAt>& keywords,
                     const std::vector<Range>& texts, DictReport* report) {
  // Behind this line, each entry's texts have real offsets, which the subtraction below relies on.
  // A file that loaded no entries goes on, since its keywords may still show lost blocks.
  if (texts.empty() && dict.count > 0) return;  // not as loaded; nothing to compare
  std::vector<int64_t> used;                    // the start keywords the entries were cut from
  std::vector<int64_t> search_from;             // where the load searched for each entry's marker
  for (uint32_t i = 0; i < dict.count; ++i) {
    Texts t = TextsOf(dict.entries[i]);
    static const int64_t kStartBytes[3] = {21, 21, 26};
    // Steps back over the keyword in front of the text: a key at offset 121 was opened by a
    // keyword at 100, and so was a remark at 126.
    for (int k = 0; k < 3; ++k) used.push_back(FileOffset(dict, t.pointer[k]) - kStartBytes[k]);
    // The search for an entry's marker begins at the remark of the entry before it, the last text
    // of that block.
    search_from.push_back(i == 0 ? 0 : FileOffset(dict, dict.entries[i - 1].remark));
  }

  std::vector<int64_t> markers;
  for (const KeywordAt& k : keywords) {
    if (k.keyword == DictKeyword::kMarker && !Inside(texts, static_cast<int64_t>(k.offset))) {
      markers.push_back(static_cast<int64_t>(k.offset));
    }
  }
  // The marker each entry's load took: the first one at or behind where its search began.
  for (int64_t from : search_from) {
    // With markers at 0, 300 and 600, a search from 250 takes 300. If no search begins in 301 to
    // 600, the marker at 600 stays out of the used list and is counted as stray below.
    auto it = std::lower_bound(markers.begin(), markers.end(), from);
    if (it != markers.end()) used.push_back(*it);
  }
  // The binary_search below needs this order; a marker taken by two entries may stand in the list
  // twice.
  std::sort(used.begin(), used.end());
  size_t stray = 0, all_markers = 0;
  const KeywordAt* first = nullptr;
  const KeywordAt* unused_marker = nullptr;
  for (const KeywordAt& k : keywords) {
    const int64_t at = static_cast<int64_t>(k.offset);
    const bool is_marker = k.keyword == DictKeyword::kMarker;
    all_markers += is_marker ? 1 : 0;
    const bool starts = is_marker || k.keyword == DictKeyword::kEngStart ||
                        k.keyword == DictKeyword::kChiStart ||
                        k.keyword == DictKeyword::kRemarkStart;
    if (!starts || std::binary_search(used.begin(), used.end(), at)) continue;
    if (Inside(texts, at)) {
      // A marker inside a loaded text is no stray, as the entry check reports it as a keyword in
      // that text. It is remembered to give the finding a place when the marker count differs but
      // no stray keyword exists.
      if (is_marker && unused_marker == nullptr) unused_marker = &k;
      continue;
    }
    if (first == nullptr) first = &k;
    ++stray;
  }
  // Both conditions are needed: a block swallowed by a text leaves no stray keyword, and a stray
  // section keyword can occur although the numbers of markers and entries agree.
  if (first == nullptr && all_markers == dict.count) return;
  std::string what = std::to_string(all_markers) + " block markers, " + std::to_string(dict.count) +
                     " entries load";
  const KeywordAt* place = first != nullptr ? first : unused_marker;
  if (first != nullptr) {
    what += ": " + KeywordName(first->keyword) + " at this offset starts no entry that loads (" +
            std::to_string(stray) + " such keywords in all)";
  } else if (unused_marker != nullptr) {
    what += ": the block whose marker stands here became part of the entry before it";
  }
  Add(report, FindingLevel::kError, "lost", -1, "",
      place != nullptr ? static_cast<int64_t>(place->offset) : -1, what,
      "a keyword in front of it is missing or misspelt, so the load took another block's "
      "sections and lost a block");
}

void CheckEntries(VPHStringDict& dict, DictFormat format, bool warnings, DictReport* report) {
  const bool text_file = format == DictFormat::kText;
  // The pool of a binary load holds its text area alone, which is no file offset.
  auto offset_of = [&](const char* text) { return text_file ? FileOffset(dict, text) : -1; };
  for (uint32_t i = 0; i < dict.count; ++i) {
    const DictEntry& e = dict.entries[i];
    const std::string key = EntryText(e.eng);
    if (!key.empty() && (key.front() == ' ' || key.back() == ' ')) {
      Add(report, FindingLevel::kError, "spaces", i, key, offset_of(e.eng),
          "the key has spaces around it, and every lookup trims them from the key it looks for, "
          "so nothing finds this entry",
          "remove the spaces (dict remove, then dict add)");
    }
    // Only direct neighbours are compared, which is enough to show that a table is out of order.
    // Equal neighbours pass here and are left to the duplicate check at the end.
    if (i > 0 &&
        dict.CompareKeys(EntryText(dict.entries[i - 1].eng).c_str(), key.c_str()) == kSortsAfter) {
      Add(report, FindingLevel::kError, "unsorted", i, key, offset_of(e.eng),
          "sorts before entry " + std::to_string(i - 1) + " " +
              Quoted(EntryText(dict.entries[i - 1].eng)) +
              ": the lookups and the matcher search a sorted table and cannot find keys out of "
              "order",
          "sort the file: 'raro-rev dict compile' writes it in key order");
    }
    Texts t = TextsOf(e);
    for (int k = 0; k < 3; ++k) {
      const std::string text = EntryText(t.pointer[k]);
      const int64_t at = offset_of(t.pointer[k]);
      DictKeyword keyword;
      // The position found within the text is added to the text's own offset: a text at 500 with a
      // keyword at 12 is reported at 512. Without a file offset the finding carries -1.
      size_t within = 0;
      if (FindKeywordInText(text, &keyword, &within)) {
        Add(report, FindingLevel::kError, "keyword", i, key,
            at < 0 ? -1 : at + static_cast<int64_t>(within),
            std::string("its ") + kTextName[k] + " holds " + KeywordName(keyword) +
                ": a block that swallowed the next one, or a text that will not load back "
                "after a save",
            "put back the keyword missing in front of it, or take the keyword out of the text");
      }
      // The text read from the pointer ends at its first NUL, so a size below the stored length
      // reveals one: 4 against 10 means a NUL at byte 4. For a text file, CheckTextBytes looks for
      // NUL bytes in the whole file instead.
      if (!text_file && text.size() != t.length[k]) {
        Add(report, FindingLevel::kError, "nul", i, key, -1,
            std::string("its ") + kTextName[k] + " holds a NUL byte at " +
                std::to_string(text.size()) + " of its " + std::to_string(t.length[k]) +
                " bytes: everything behind it is lost",
            "remove the NUL byte from the text");
      }
      size_t bad = 0;
      const bool gbk = IsGbk(text, &bad);
      if (!gbk) {
        bool utf8 = IsUtf8(text);
        Add(report, FindingLevel::kError, "not-gbk", i, key,
            at < 0 ? -1 : at + static_cast<int64_t>(bad),
            std::string("its ") + kTextName[k] + " is not valid GBK (byte " + std::to_string(bad) +
                " of the text starts no GBK character)" + (utf8 ? "; it is UTF-8" : ""),
            utf8 ? "convert the file to GBK (for example iconv -f UTF-8 -t GBK)"
                 : "write the text in GBK (code page 936)");
      }
      // What follows in this loop yields warnings only. The errors above are recorded whether or
      // not warnings are wanted.
      if (!warnings) continue;
      // Plain ASCII reads the same in both encodings, and a text that is not valid GBK already has
      // its error, so only texts valid in both reach the plausibility test.
      if (gbk && HasNonAscii(text) && IsUtf8(text) && Utf8ReadingMorePlausible(text)) {
        Add(report, FindingLevel::kWarning, "utf8", i, key, at,
            std::string("its ") + kTextName[k] +
                " reads more plausibly as UTF-8 than as GBK: probably the wrong encoding, shown "
                "as GBK it reads " +
                Quoted(text),
            "if the file was saved as UTF-8, convert it to GBK (iconv -f UTF-8 -t GBK)");
      }
      // Reports just the first LF without a CR in each text. In "a\r\nb\nc" the LF at 2 is passed
      // over and the one at 4 is reported.
      for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', lf + 1)) {
        if (lf > 0 && text[lf - 1] == '\r') continue;
        Add(report, FindingLevel::kWarning, "lf", i, key,
            at < 0 ? -1 : at + static_cast<int64_t>(lf),
            std::string("its ") + kTextName[k] + " has a line that ends with LF alone",
            "end the line with CR LF, as the game's texts do");
        break;
      }
    }
    if (warnings && e.chi_len == 0) {
      Add(report, FindingLevel::kWarning, "untranslated", i, key, offset_of(e.chi),
          "it has no translation (an empty CHI text)",
          "translate it: 'raro-rev dict set FILE KEY --chi TEXT'");
    }
  }
  if (!warnings) return;
  // Sorts entry numbers instead of entries, so the table stays untouched and equal keys become
  // neighbours even when the file is out of order.
  std::vector<uint32_t> order(dict.count);
  std::iota(order.begin(), order.end(), 0u);
  auto key_of = [&dict](uint32_t i) { return EntryText(dict.entries[i].eng); };
  auto key_at = [&dict](uint32_t i) { return dict.entries[i].eng ? dict.entries[i].eng : ""; };
  // Stability keeps equal keys in entry order, so a finding names the earlier entry as the one
  // that holds the same key. Entries 2, 5 and 9 with one key give two findings: 5 names 2, and 9
  // names 5.
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return strcmp(key_at(a), key_at(b)) < 0;  // unsigned byte order, as CompareKeys
  });
  for (size_t n = 1; n < order.size(); ++n) {
    if (strcmp(key_at(order[n]), key_at(order[n - 1])) != 0) continue;
    const uint32_t i = order[n];
    Add(report, FindingLevel::kWarning, "duplicate", i, key_of(i), offset_of(dict.entries[i].eng),
        "entry " + std::to_string(order[n - 1]) +
            " holds the same key; a lookup finds one of them, whichever its search meets first",
        "remove one: 'raro-rev dict remove FILE KEY --entry " + std::to_string(i) + "'");
  }
}

// The block markers of a text file, NUL bytes or not: the load stops at the first NUL, the
// count of the file's blocks does not.
size_t BlockMarkers(const std::string& bytes) {
  size_t markers = 0;
  for (size_t begin = 0; begin < bytes.size();) {
    // Cuts the bytes at each NUL and counts the pieces separately. Three markers before a NUL and
    // two behind it make five, and the last piece ends at the file's end.
    size_t end = std::min(bytes.find('\0', begin), bytes.size());
    for (const KeywordAt& k : FindKeywords(bytes.substr(begin, end - begin))) {
      markers += k.keyword == DictKeyword::kMarker ? 1 : 0;
    }
    begin = end + 1;
  }
  return markers;
}

// "N entries behind byte offset X would be lost" when the text file `bytes`, checked in
// `report`, holds more blocks than `dict` loaded and a NUL byte, a lost block or a keyword out
// of order is why; empty otherwise.
std::string LostEntries(const VPHStringDict& dict, DictFormat format, const std::string& bytes,
                        const DictReport& report) {
  if (format != DictFormat::kText) return "";
  const DictFinding* why = nullptr;
  for (const DictFinding& f : report.findings) {
    // Only findings about the file as a whole qualify. The entry test matters because "nul" is
    // also the code for a NUL inside a single entry's text.
    if (f.level == FindingLevel::kError && f.entry < 0 &&
        (f.code == "nul" || f.code == "lost" || f.code == "structure")) {
      why = &f;
      break;
    }
  }
  const size_t markers = why != nullptr ? BlockMarkers(bytes) : 0;
  // Without a qualifying finding markers is 0, so this returns before why is used. Five markers
  // against three loaded entries give "2 entries".
  if (markers <= dict.count) return "";
  const size_t n = markers - dict.count;
  return std::to_string(n) + (n == 1 ? " entry" : " entries") +
         (why->offset >= 0 ? " behind byte offset " + std::to_string(why->offset) : "") +
         " would be lost";
}

}  // namespace

// Adds to the counts already in the report, so the caller passes a fresh one. The checks of the
// whole file run before those of the entries, and the findings keep that order. bytes is used for
// the text format only.
void CheckLoadedDict(VPHStringDict& dict, DictFormat format, const std::string& bytes,
                     bool warnings, DictReport* report) {
  report->format = format;
  report->loaded = true;
  report->entries = dict.count;
  if (format == DictFormat::kText) {
    const std::vector<Range> texts = LoadedTexts(dict);
    const std::vector<KeywordAt> keywords = FindKeywords(bytes);
    CheckTextBytes(bytes, keywords, texts, report);
    CheckLostBlocks(dict, keywords, texts, report);
  }
  CheckEntries(dict, format, warnings, report);
}

// The result says whether the file could be examined, not whether it is in order. A file that does
// not load still returns true, with the reason as a finding; false with an error is for a file
// that cannot be read or whose name does not fit.
bool CheckDictFile(const std::string& path, DictReport* report, std::string* error) {
  // A name the library cannot be given says nothing about the file.
  uint64_t size = 0;
  if (!DictFileFits(path, &size, error)) return false;
  VPHStringDict dict;
  DictFormat format;
  std::string why;
  const bool loaded = LoadDict(path, &dict, &format, &why);
  // Read after the load, which reads the file itself: the two copies never stand together.
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  if (loaded) {
    CheckLoadedDict(dict, format, format == DictFormat::kText ? bytes : std::string(), true,
                    report);
    return true;
  }
  if (why.compare(0, 12, "cannot read ") == 0) {
    *error = why;  // the file could not be read: nothing to check
    return false;
  }
  *report = DictReport();
  // With no loaded dictionary to tell the format, the first four bytes decide. The explicit length
  // 4 keeps the zero bytes, at which a plain C string would end.
  report->format = bytes.size() >= 4 && bytes.compare(0, 4, std::string("\x01\0\0\0", 4)) == 0
                       ? DictFormat::kBinary
                       : DictFormat::kText;
  std::string prefix = "'" + path + "' ";
  // The finding opens with "the file", so the quoted path in front of the load's reason would name
  // the file twice.
  if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
  const size_t before = report->errors;
  // No entries loaded, so there are no text ranges to leave out and the order check sees each
  // keyword in the file.
  if (report->format == DictFormat::kText) CheckTextBytes(bytes, FindKeywords(bytes), {}, report);
  if (report->errors > before) {
    // The faults found say more than the load's reason, which names only the first.
    why = "does not load: the library refuses the whole file when a block lacks a keyword";
  } else if (size_t hint = why.find(" (see 'raro-rev dict check"); hint != std::string::npos) {
    why.erase(hint);
  }
  DictFinding reason;
  reason.code = "no-load";
  reason.what = "the file " + why;
  reason.todo = report->errors > before                 ? "mend the faults below, then check again"
                : report->format == DictFormat::kBinary ? "compile it again from its text"
                                                        : "give a dictionary file";
  // The load failure goes in front of the faults that explain it, as its advice speaks of the
  // faults below. Add can only append, so the two counters are raised by hand here.
  report->findings.insert(report->findings.begin(), reason);
  ++report->found_per_code[reason.code];
  ++report->errors;
  return true;
}

std::string DictErrorHint(const std::string& path, VPHStringDict& dict, DictFormat format,
                          std::string* lost, std::string* not_gbk) {
  // Cleared before anything can return, so a file that cannot be read does not leave a caller with
  // results from an earlier call.
  if (lost != nullptr) lost->clear();
  if (not_gbk != nullptr) not_gbk->clear();
  std::string bytes, ignored;
  if (format == DictFormat::kText && !ReadWholeFile(path, &bytes, &ignored)) return "";
  DictReport report;
  CheckLoadedDict(dict, format, bytes, true, &report);
  if (lost != nullptr) *lost = LostEntries(dict, format, bytes, report);
  if (not_gbk != nullptr) {
    // The outer loop runs over the codes, so invalid GBK wins over a suspected UTF-8 text wherever
    // they stand: with "utf8" at entry 3 and "not-gbk" at entry 7, entry 7 is described.
    for (const char* code : {"not-gbk", "utf8"}) {
      for (const DictFinding& f : report.findings) {
        if (f.code == code && not_gbk->empty()) *not_gbk = DescribeFinding(f);
      }
    }
  }
  const std::string see = "; see 'raro-rev dict check " + path + "'";
  if (report.errors > 0) {
    const DictFinding& first = report.findings.front();
    return "'" + path + "' has " + std::to_string(report.errors) +
           (report.errors == 1 ? " error" : " errors") + " (the first: " + DescribeFinding(first) +
           ")" + see;
  }
  // Of the warnings, only a text in the wrong encoding spoils what every command shows.
  for (const DictFinding& f : report.findings) {
    if (f.code == "utf8") {
      return "'" + path +
             "' holds texts that look like UTF-8, not GBK (the first: " + DescribeFinding(f) + ")" +
             see;
    }
  }
  return "";
}

// Gives "entry 4 'abc' (byte offset 512): ..." for a finding with both places, "byte offset 512:
// ..." for one about the file, and the bare text when entry and offset are both negative.
std::string DescribeFinding(const DictFinding& f) {
  std::string where;
  if (f.entry >= 0) where = "entry " + std::to_string(f.entry) + " " + Quoted(f.key);
  if (f.offset >= 0) {
    where += where.empty() ? "byte offset " + std::to_string(f.offset)
                           : " (byte offset " + std::to_string(f.offset) + ")";
  }
  return (where.empty() ? "" : where + ": ") + f.what;
}
