#include "tools/raro-rev/dict/DictCheck.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>

#include "dict/VPHStringDict.h"
#include "tools/raro-rev/dict/DictKeywords.h"
#include "tools/raro-rev/text/GbkText.h"
#include "tools/raro-rev/system/ToolFiles.h"

namespace {

constexpr int32_t kSortsAfter = 3;
const char* const kTextName[3] = {"key", "CHI text", "remark"};

struct Texts {
  const char* pointer[3];
  uint32_t length[3];
};

Texts TextsOf(const DictEntry& e) {
  return {{e.eng, e.chi, e.remark}, {e.eng_len, e.chi_len, e.remark_len}};
}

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

// For findings of which a file may hold millions: counts one without its texts, and returns
// true, when its code keeps no more.
bool CountedOnly(DictReport* report, FindingLevel level, const char* code) {
  auto kept = report->found_per_code.find(code);
  if (kept == report->found_per_code.end() || kept->second < kFindingsKeptPerCode) return false;
  ++(level == FindingLevel::kError ? report->errors : report->warnings);
  ++kept->second;
  ++report->not_kept;
  return true;
}

std::string Quoted(const std::string& gbk) { return "'" + EscapeControls(GbkToUtf8(gbk)) + "'"; }

// Where a text of a dictionary loaded from a text file lies in the file: the pool holds the
// file's bytes from offset 0. -1 for a text outside the pool.
int64_t FileOffset(const VPHStringDict& dict, const char* text) {
  if (dict.pool == nullptr || text < dict.pool || text > dict.pool + dict.pool_used) return -1;
  return text - dict.pool;
}

// The texts of a dictionary just loaded from a text file, in file order: text r is field r % 3
// of entry r / 3.
const char* TextPointer(const VPHStringDict& dict, size_t r) {
  const DictEntry& e = dict.entries[r / 3];
  return r % 3 == 0 ? e.eng : r % 3 == 1 ? e.chi : e.remark;
}
int64_t TextBegin(const VPHStringDict& dict, size_t r) {
  return FileOffset(dict, TextPointer(dict, r));
}
int64_t TextEnd(const VPHStringDict& dict, size_t r) {
  const DictEntry& e = dict.entries[r / 3];
  return TextBegin(dict, r) + (r % 3 == 0 ? e.eng_len : r % 3 == 1 ? e.chi_len : e.remark_len);
}

// The number of texts of `dict` (3 an entry) when they lie in the file as loaded: every one in
// the pool, each at or behind the end of the one before; 0 when they do not.
size_t TextsAsLoaded(const VPHStringDict& dict) {
  const size_t n = size_t{3} * dict.count;
  int64_t end = 0;
  for (size_t r = 0; r < n; ++r) {
    const int64_t begin = TextBegin(dict, r);
    if (begin < 0 || begin < end) return 0;
    end = TextEnd(dict, r);
  }
  return n;
}

// What one pass over a text file's bytes counts.
struct TextFileCounts {
  uint64_t size = 0;
  int64_t first_nul = -1;
  size_t nuls = 0;
  size_t markers = 0;  // the block markers of the whole file, NUL bytes or not
};

bool CountTextFile(const std::string& path, TextFileCounts* counts, std::string* error) {
  const std::string& marker = KeywordBytes(DictKeyword::kMarker);
  std::string window;  // the end of the last block, where a marker may begin, and this block
  return ReadFileInBlocks(
      path,
      [&](std::string_view block) {
        const size_t nul = block.find('\0');
        if (nul != std::string_view::npos && counts->first_nul < 0) {
          counts->first_nul = static_cast<int64_t>(counts->size + nul);
        }
        counts->nuls += static_cast<size_t>(std::count(block.begin(), block.end(), '\0'));
        counts->size += block.size();
        window.append(block.data(), block.size());
        for (size_t at = window.find(marker); at != std::string::npos;
             at = window.find(marker, at + 1)) {
          ++counts->markers;
        }
        window.erase(0, window.size() - std::min(window.size(), marker.size() - 1));
      },
      error);
}

// The checks of a text file's bytes, in two passes over the file read in blocks: NUL bytes, the
// order of the keywords, and, for a dictionary loaded from it (`dict`, else null), the blocks
// that load as no entry. Keywords inside the loaded texts are left to the entry checks, which
// name the entry. False with *error when the file cannot be read.
bool CheckTextFile(const std::string& path, const VPHStringDict* dict, DictReport* report,
                   TextFileCounts* counts, std::string* error) {
  if (!CountTextFile(path, counts, error)) return false;
  if (counts->first_nul >= 0) {
    Add(report, FindingLevel::kError, "nul", -1, "", counts->first_nul,
        "a NUL byte (" + std::to_string(counts->nuls) +
            " in all): every search of the load stops at the first one, so nothing behind it "
            "loads",
        "remove the NUL bytes (a file saved as UTF-16 is full of them: save it as GBK)");
  }
  const int64_t text_end =
      counts->first_nul >= 0 ? counts->first_nul : static_cast<int64_t>(counts->size);
  const size_t n = dict != nullptr ? TextsAsLoaded(*dict) : 0;
  // Without the texts as loaded there is nothing to compare the blocks with.
  const bool blocks = dict != nullptr && (n > 0 || dict->count == 0);
  static const int64_t kStartBytes[3] = {21, 21, 26};
  auto text_start = [&](size_t r) { return TextBegin(*dict, r) - kStartBytes[r % 3]; };
  // Where the load searched for each entry's marker: from the start, then from the remark of the
  // entry before.
  auto search_from = [&](size_t i) { return i == 0 ? 0 : TextBegin(*dict, 3 * i - 1); };
  size_t inside_at = 0;  // the first text that does not end at or before the keyword
  size_t start_at = 0;   // the first text whose start keyword lies not in front of it
  size_t search_at = 0;  // the first entry whose marker is not yet met
  size_t stray = 0, all_markers = 0;
  bool has_first = false, has_unused_marker = false;
  KeywordAt first{}, unused_marker{};
  BlockOrderWalk walk;
  auto structure = [&](const BlockDeviation& d) {
    if (CountedOnly(report, FindingLevel::kError, "structure")) return;
    Add(report, FindingLevel::kError, "structure", -1, "",
        d.at_end ? text_end : static_cast<int64_t>(d.found.offset), DescribeDeviation(d, false),
        d.at_end ? "complete the last block or remove it"
                 : "put the missing keyword in its place, on a line of its own, or mend its "
                   "spelling");
  };
  KeywordScan scan;
  scan.visit = [&](const KeywordAt& k) {
    const int64_t at = static_cast<int64_t>(k.offset);
    while (inside_at < n && TextEnd(*dict, inside_at) <= at) ++inside_at;
    const bool inside = inside_at < n && TextBegin(*dict, inside_at) <= at;
    if (!inside) StepBlockOrder(&walk, k, structure);
    if (!blocks) return;
    const bool is_marker = k.keyword == DictKeyword::kMarker;
    all_markers += is_marker ? 1 : 0;
    const bool starts = is_marker || k.keyword == DictKeyword::kEngStart ||
                        k.keyword == DictKeyword::kChiStart ||
                        k.keyword == DictKeyword::kRemarkStart;
    if (!starts) return;
    bool used = false;
    if (is_marker && !inside) {
      // The marker each entry's load took: the first one at or behind where its search began.
      for (; search_at < dict->count && search_from(search_at) <= at; ++search_at) used = true;
    } else if (!is_marker) {
      while (start_at < n && text_start(start_at) < at) ++start_at;
      used = start_at < n && text_start(start_at) == at;
    }
    if (used) return;
    if (inside) {
      if (is_marker && !has_unused_marker) unused_marker = k, has_unused_marker = true;
      return;
    }
    if (!has_first) first = k, has_first = true;
    ++stray;
  };
  if (!ScanKeywordsInFile(path, &scan, error)) return false;
  EndBlockOrder(walk, structure);
  if (!blocks || (!has_first && all_markers == dict->count)) return true;
  std::string what = std::to_string(all_markers) + " block markers, " +
                     std::to_string(dict->count) + " entries load";
  if (has_first) {
    what += ": " + KeywordName(first.keyword) + " at this offset starts no entry that loads (" +
            std::to_string(stray) + " such keywords in all)";
  } else if (has_unused_marker) {
    what += ": the block whose marker stands here became part of the entry before it";
  }
  const int64_t place = has_first           ? static_cast<int64_t>(first.offset)
                        : has_unused_marker ? static_cast<int64_t>(unused_marker.offset)
                                            : -1;
  Add(report, FindingLevel::kError, "lost", -1, "", place, what,
      "a keyword in front of it is missing or misspelt, so the load took another block's "
      "sections and lost a block");
  return true;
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
      size_t within = 0;
      if (FindKeywordInText(text, &keyword, &within)) {
        Add(report, FindingLevel::kError, "keyword", i, key,
            at < 0 ? -1 : at + static_cast<int64_t>(within),
            std::string("its ") + kTextName[k] + " holds " + KeywordName(keyword) +
                ": a block that swallowed the next one, or a text that will not load back "
                "after a save",
            "put back the keyword missing in front of it, or take the keyword out of the text");
      }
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
      if (!warnings) continue;
      if (gbk && HasNonAscii(text) && IsUtf8(text) && Utf8ReadingMorePlausible(text)) {
        Add(report, FindingLevel::kWarning, "utf8", i, key, at,
            std::string("its ") + kTextName[k] +
                " reads more plausibly as UTF-8 than as GBK: probably the wrong encoding, shown "
                "as GBK it reads " +
                Quoted(text),
            "if the file was saved as UTF-8, convert it to GBK (iconv -f UTF-8 -t GBK)");
      }
      for (size_t lf = text.find('\n'); lf != std::string::npos; lf = text.find('\n', lf + 1)) {
        if (lf > 0 && text[lf - 1] == '\r') continue;
        Add(report, FindingLevel::kWarning, "lf", i, key,
            at < 0 ? -1 : at + static_cast<int64_t>(lf),
            std::string("its ") + kTextName[k] + " has a line that ends with LF alone",
            "end the line with CR LF, as the game's texts do");
        break;
      }
    }
    if (warnings && e.chi_len == 0 &&
        !CountedOnly(report, FindingLevel::kWarning, "untranslated")) {
      Add(report, FindingLevel::kWarning, "untranslated", i, key, offset_of(e.chi),
          "it has no translation (an empty CHI text)",
          "translate it: 'raro-rev dict set FILE KEY --chi TEXT'");
    }
  }
  if (!warnings) return;
  std::vector<uint32_t> order(dict.count);
  std::iota(order.begin(), order.end(), 0u);
  auto key_of = [&dict](uint32_t i) { return EntryText(dict.entries[i].eng); };
  auto key_at = [&dict](uint32_t i) { return dict.entries[i].eng ? dict.entries[i].eng : ""; };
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

// "N entries behind byte offset X would be lost" when the text file of `markers` block markers,
// checked in `report`, holds more blocks than `dict` loaded and a NUL byte, a lost block or a
// keyword out of order is why; empty otherwise.
std::string LostEntries(const VPHStringDict& dict, DictFormat format, size_t markers,
                        const DictReport& report) {
  if (format != DictFormat::kText) return "";
  const DictFinding* why = nullptr;
  for (const DictFinding& f : report.findings) {
    if (f.level == FindingLevel::kError && f.entry < 0 &&
        (f.code == "nul" || f.code == "lost" || f.code == "structure")) {
      why = &f;
      break;
    }
  }
  if (why == nullptr || markers <= dict.count) return "";
  const size_t n = markers - dict.count;
  return std::to_string(n) + (n == 1 ? " entry" : " entries") +
         (why->offset >= 0 ? " behind byte offset " + std::to_string(why->offset) : "") +
         " would be lost";
}

}  // namespace

namespace {

// CheckLoadedDict, which also gives the block markers of a text file (0 for a binary one).
bool CheckLoaded(VPHStringDict& dict, DictFormat format, const std::string& path, bool warnings,
                 DictReport* report, size_t* markers, std::string* error) {
  report->format = format;
  report->loaded = true;
  report->entries = dict.count;
  *markers = 0;
  if (format == DictFormat::kText) {
    TextFileCounts counts;
    if (!CheckTextFile(path, &dict, report, &counts, error)) return false;
    *markers = counts.markers;
  }
  CheckEntries(dict, format, warnings, report);
  return true;
}

}  // namespace

bool CheckLoadedDict(VPHStringDict& dict, DictFormat format, const std::string& path,
                     bool warnings, DictReport* report, std::string* error) {
  size_t markers = 0;
  return CheckLoaded(dict, format, path, warnings, report, &markers, error);
}

namespace {

bool CheckFile(const std::string& path, DictReport* report, std::string* error) {
  VPHStringDict dict;
  DictFormat format = DictFormat::kText;
  std::string why;
  const bool loaded = LoadDict(path, &dict, &format, &why);
  if (loaded) return CheckLoadedDict(dict, format, path, true, report, error);
  if (why.compare(0, 12, "cannot read ") == 0 || why.compare(0, 14, "out of memory ") == 0) {
    *error = why;  // the file could not be read: nothing to check
    return false;
  }
  *report = DictReport();
  report->format = format;  // what the file's first bytes say it is
  std::string prefix = "'" + path + "' ";
  if (why.compare(0, prefix.size(), prefix) == 0) why.erase(0, prefix.size());
  const size_t before = report->errors;
  TextFileCounts counts;
  if (report->format == DictFormat::kText &&
      !CheckTextFile(path, nullptr, report, &counts, error)) {
    return false;
  }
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
  report->findings.insert(report->findings.begin(), reason);
  ++report->found_per_code[reason.code];
  ++report->errors;
  return true;
}

}  // namespace

bool CheckDictFile(const std::string& path, DictReport* report, std::string* error) {
  // A name the library cannot be given says nothing about the file.
  uint64_t size = 0;
  if (!DictFileFits(path, &size, error)) return false;
  try {
    return CheckFile(path, report, error);
  } catch (const std::bad_alloc&) {
    *report = DictReport();  // what was found goes, to have memory for the line
    *error = OutOfMemoryReading(path, size);
    return false;
  }
}

std::string DictErrorHint(const std::string& path, VPHStringDict& dict, DictFormat format,
                          std::string* lost, std::string* not_gbk) {
  if (lost != nullptr) lost->clear();
  if (not_gbk != nullptr) not_gbk->clear();
  DictReport report;
  size_t markers = 0;
  std::string ignored;
  if (!CheckLoaded(dict, format, path, true, &report, &markers, &ignored)) return "";
  if (lost != nullptr) *lost = LostEntries(dict, format, markers, report);
  if (not_gbk != nullptr) {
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

std::string DescribeFinding(const DictFinding& f) {
  std::string where;
  if (f.entry >= 0) where = "entry " + std::to_string(f.entry) + " " + Quoted(f.key);
  if (f.offset >= 0) {
    where += where.empty() ? "byte offset " + std::to_string(f.offset)
                           : " (byte offset " + std::to_string(f.offset) + ")";
  }
  return (where.empty() ? "" : where + ": ") + f.what;
}
