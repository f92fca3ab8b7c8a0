#include "raro-rev/dict/DictCheck.h"

#include <algorithm>
#include <functional>
#include <cstring>
#include <new>
#include <numeric>

#include "dict/TextLoadObserver.h"
#include "raro_rev/VPHStringDict.h"
#include "raro-rev/dict/DictKeywords.h"
#include "raro-rev/dict/PrintfDirectives.h"
#include "raro-rev/po/PoThreeWay.h"
#include "raro-rev/text/GbkText.h"
#include "raro-rev/system/ToolFiles.h"

namespace {

// The names of an entry's three texts, which are also the sections of its block.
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

// Where a text of a dictionary loaded from a text file lies in the file: the pool holds the
// file's bytes from offset 0. -1 for a text outside the pool.
int64_t FileOffset(const VPHStringDict& dict, const char* text) {
  if (dict.pool == nullptr || text < dict.pool || text > dict.pool + dict.pool_used) return -1;
  return text - dict.pool;
}

// What one pass over a text file's bytes counts.
struct TextFileCounts {
  uint64_t size = 0;
  int64_t first_nul = -1;
  size_t nuls = 0;
  size_t markers = 0;  // the block markers of the whole file, NUL bytes or not
};

bool CountTextFile(const std::string& path, TextFileCounts* counts, std::string* error) {
  const std::string marker = TextKeywordBytes(TextKeyword::kMarker);
  // The marker is searched for by skipping (Horspool), in the code here: a search for its first
  // byte (a CR, which begins every line) would be a C library call per line, which is slow where
  // that library's searches go a byte at a time (msvcrt under Wine).
  const std::boyer_moore_horspool_searcher<std::string::const_iterator> searcher(marker.begin(),
                                                                                 marker.end());
  std::string window;  // the end of the last block, where a marker may begin, and this block
  return ReadFileInBlocks(
      path,
      [&](std::string_view block) {
        const size_t nuls = static_cast<size_t>(std::count(block.begin(), block.end(), '\0'));
        if (nuls > 0 && counts->first_nul < 0) {
          counts->first_nul = static_cast<int64_t>(
              counts->size + (std::find(block.begin(), block.end(), '\0') - block.begin()));
        }
        counts->nuls += nuls;
        counts->size += block.size();
        // Only the bytes in front of this block where a marker may begin are copied with it.
        window.append(block.data(), block.size());
        for (auto at = std::search(window.cbegin(), window.cend(), searcher);
             at != window.cend(); at = std::search(at + 1, window.cend(), searcher)) {
          ++counts->markers;
        }
        window.erase(0, window.size() - std::min(window.size(), marker.size() - 1));
      },
      error);
}

// The section whose start or end keyword `keyword` is (0 ENG, 1 CHI, 2 Remark00).
int SectionOf(TextKeyword keyword) { return (static_cast<int>(keyword) - 1) / 2; }

// The findings of a text file from what its load did, as the loader tells it: the keywords its
// searches passed over outside the texts (a keyword missing or misspelt in front of them), the
// blocks it passed over (whose sections went into another entry, or nowhere), and where it
// stopped. Each search gives at most one finding of each code, kept until the next search
// begins: a search that ends in a stop gives the stop's finding alone.
class LoadFindings : public TextLoadObserver {
 public:
  // `text_end`: where the file's text ends (its first NUL, or its size). The loader's text runs
  // two bytes further, over the CR LF it puts behind the file.
  LoadFindings(DictReport* report, int64_t text_end) : report_(report), text_end_(text_end) {}

  void Measured(size_t, size_t markers) override { markers_ = markers; }

  void PassedOver(uint32_t block, TextKeyword sought, TextKeyword met, size_t offset) override {
    Begin(block, sought);
    const std::string b = std::to_string(block);
    if (EndsSection(sought)) {
      // Inside the text of the section: keywords there are the entry checks' (they name the
      // entry); a block marker means a block went into that text.
      if (met != TextKeyword::kMarker || lost_.has) return;
      Hold(&lost_, offset,
           "the block whose marker stands here became part of entry " + b + "'s " +
               kTextName[SectionOf(sought)] + " (" + Tally() + ")");
      return;
    }
    if (!structure_.has) {
      Hold(&structure_, offset,
           "block " + b + ": the load passed over " + KeywordName(met) +
               " here while it searched for " + KeywordName(sought));
    }
    if (!lost_.has && (met == TextKeyword::kMarker || met == TextKeyword::kEngStart)) {
      Hold(&lost_, offset,
           "the load passed over the block that begins here while it searched for block " + b +
               "'s " + KeywordName(sought) + ", so that block loads as no entry (" + Tally() + ")");
    }
  }

  void Cut(uint32_t, const TextBlockPlaces&) override { Flush(); }

  void Stopped(uint32_t block, TextKeyword missing, size_t from) override {
    // The failed search's own findings go: the stop says why nothing loads.
    if (block == block_ && missing == sought_) structure_.has = lost_.has = false;
    Flush();
    if (CountedOnly(report_, FindingLevel::kError, "structure")) return;
    Add(report_, FindingLevel::kError, "structure", -1, "", text_end_,
        "block " + std::to_string(block) + " lacks " + KeywordName(missing) +
            ": the load searched for it from byte offset " + std::to_string(from) +
            " to the end of the text here, and so refused the whole file",
        block + size_t{1} >= markers_
            ? "complete the last block or remove it"
            : "put the missing keyword in its place, on a line of its own, or mend its spelling");
  }

  // The findings of the last search, once the load has ended.
  void End() { Flush(); }

 private:
  struct Held {
    bool has = false;
    int64_t offset = -1;
    std::string what;
  };

  std::string Tally() const { return std::to_string(markers_) + " block markers in the text"; }

  // A new search (block, sought) lets the last one's findings go into the report.
  void Begin(uint32_t block, TextKeyword sought) {
    if (block == block_ && sought == sought_) return;
    Flush();
    block_ = block;
    sought_ = sought;
  }

  void Hold(Held* held, size_t offset, std::string what) {
    held->has = true;
    held->offset = static_cast<int64_t>(offset);
    held->what = std::move(what);
  }

  void Flush() {
    if (structure_.has && !CountedOnly(report_, FindingLevel::kError, "structure")) {
      Add(report_, FindingLevel::kError, "structure", -1, "", structure_.offset,
          std::move(structure_.what),
          "put the missing keyword in its place, on a line of its own, or mend its spelling");
    }
    if (lost_.has && !CountedOnly(report_, FindingLevel::kError, "lost")) {
      Add(report_, FindingLevel::kError, "lost", -1, "", lost_.offset, std::move(lost_.what),
          "a keyword in front of it is missing or misspelt, so the load took another block's "
          "sections and lost a block");
    }
    structure_.has = lost_.has = false;
  }

  DictReport* report_;
  int64_t text_end_;
  size_t markers_ = 0;
  uint32_t block_ = UINT32_MAX;
  TextKeyword sought_ = TextKeyword::kMarker;
  Held structure_, lost_;
};

// Adds the findings and counts of `from` to *report.
void AddFindings(DictReport* report, const DictReport& from) {
  report->findings.insert(report->findings.end(), from.findings.begin(), from.findings.end());
  report->errors += from.errors;
  report->warnings += from.warnings;
  report->not_kept += from.not_kept;
  for (const auto& code : from.found_per_code) report->found_per_code[code.first] += code.second;
}

}  // namespace

// The account keeps its findings in a report of its own. A load it hears of that stops is
// refused, so the offset of the stop's finding (the end of the text) is not needed there.
struct TextLoadAccount::State {
  DictReport report;
  LoadFindings findings{&report, -1};
  bool told = false;
  bool ended = false;
};

TextLoadAccount::TextLoadAccount() : state_(new State) {}
TextLoadAccount::~TextLoadAccount() = default;

void TextLoadAccount::Measured(size_t length, size_t markers) {
  state_->told = true;
  state_->findings.Measured(length, markers);
}
void TextLoadAccount::PassedOver(uint32_t block, TextKeyword sought, TextKeyword met,
                                 size_t offset) {
  state_->findings.PassedOver(block, sought, met, offset);
}
void TextLoadAccount::Cut(uint32_t block, const TextBlockPlaces& places) {
  state_->findings.Cut(block, places);
}
void TextLoadAccount::Stopped(uint32_t block, TextKeyword missing, size_t from) {
  state_->findings.Stopped(block, missing, from);
}
bool TextLoadAccount::told() const { return state_->told; }
const DictReport& TextLoadAccount::findings() {
  if (!state_->ended) state_->findings.End();
  state_->ended = true;
  return state_->report;
}

namespace {

// The checks of a text file: its NUL bytes, from one pass over its bytes read in blocks, and
// what its load did, from a load of the file that tells the check (into a dictionary of its own,
// freed before this returns). Keywords inside the loaded texts are left to the entry checks,
// which name the entry. False with *error when the file cannot be read.
bool CheckTextFile(const std::string& path, TextLoadAccount* account, DictReport* report,
                   TextFileCounts* counts, std::string* error) {
  if (!CountTextFile(path, counts, error)) return false;
  if (counts->first_nul >= 0) {
    Add(report, FindingLevel::kError, "nul", -1, "", counts->first_nul,
        "a NUL byte (" + std::to_string(counts->nuls) +
            " in all): every search of the load stops at the first one, so nothing behind it "
            "loads",
        "remove the NUL bytes (a file saved as UTF-16 is full of them: save it as GBK)");
  }
  if (account != nullptr && account->told()) {
    AddFindings(report, account->findings());
    return true;
  }
  std::string name;
  if (!LibraryDictName(path, &name, error)) return false;
  LoadFindings findings(report, counts->first_nul >= 0 ? counts->first_nul
                                                      : static_cast<int64_t>(counts->size));
  {
    VPHStringDict observed;
    LoadTXTFileObserved(observed, name.c_str(), &findings);
  }
  findings.End();
  return true;
}

void CheckEntries(VPHStringDict& dict, DictFormat format, bool warnings, DictReport* report) {
  const bool text_file = format == DictFormat::kText;
  // The pool of a binary load holds its text area alone, which is no file offset.
  auto offset_of = [&](const char* text) { return text_file ? FileOffset(dict, text) : -1; };
  // The texts are taken into two strings that keep their room from entry to entry: a string of
  // its own for each text would be four heap calls an entry.
  std::string key, text;
  for (uint32_t i = 0; i < dict.count; ++i) {
    const DictEntry& e = dict.entries[i];
    key.assign(EntryChars(e.eng));
    if (!key.empty() && (key.front() == ' ' || key.back() == ' ')) {
      Add(report, FindingLevel::kError, "spaces", i, key, offset_of(e.eng),
          "the key has spaces around it, and every lookup trims them from the key it looks for, "
          "so nothing finds this entry",
          "remove the spaces (dict remove, then dict add)");
    }
    if (i > 0 &&
        dict.CompareKeys(EntryChars(dict.entries[i - 1].eng), key.c_str()) ==
            kKeySortsAfter) {
      Add(report, FindingLevel::kError, "unsorted", i, key, offset_of(e.eng),
          "sorts before entry " + std::to_string(i - 1) + " " +
              QuotedGbk(EntryText(dict.entries[i - 1].eng)) +
              ": the lookups and the matcher search a sorted table and cannot find keys out of "
              "order",
          "sort the file: 'raro-rev dict compile' writes it in key order");
    }
    Texts t = TextsOf(e);
    for (int k = 0; k < 3; ++k) {
      text.assign(EntryChars(t.pointer[k]));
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
      // An ASCII text is GBK as it stands: only one with a byte of 0x80 or above goes through
      // the conversion, which costs heap and system calls.
      size_t bad = 0;
      const bool ascii = !HasNonAscii(text);
      const bool gbk = ascii || IsGbk(text, &bad);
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
      if (gbk && !ascii && IsUtf8(text) && Utf8ReadingMorePlausible(text)) {
        Add(report, FindingLevel::kWarning, "utf8", i, key, at,
            std::string("its ") + kTextName[k] +
                " reads more plausibly as UTF-8 than as GBK: probably the wrong encoding, shown "
                "as GBK it reads " +
                QuotedGbk(text),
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
      // dict merge marks a conflict in the text itself: one left in would reach the game.
      const size_t marker = text.find(ConflictMarker(kOursName));
      if (marker != std::string::npos) {
        Add(report, FindingLevel::kWarning, "conflict", i, key,
            at < 0 ? -1 : at + static_cast<int64_t>(marker),
            std::string("its ") + kTextName[k] + " holds a conflict of a merge (both versions, "
                "behind the lines '" + ConflictMarker(kOursName) + "' and '" +
                ConflictMarker(kTheirsName) + "')",
            "keep the right version and remove the other with the marker lines");
      }
    }
    // A key with printf directives is a format the program fills in: a translation that drops
    // or changes one prints garbage or crashes it. (msgfmt --check finds the same in export-po's
    // file, which marks such a key c-format.)
    if (warnings && e.chi_len > 0 && key.find('%') != std::string::npos) {
      const PrintfMismatch mismatch = ComparePrintfDirectives(key, EntryText(e.chi));
      if (mismatch.found) {
        Add(report, FindingLevel::kWarning, "format", i, key, offset_of(e.chi),
            "its CHI text " + mismatch.what, mismatch.todo);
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
  // In a table in key order the keys given twice stand side by side already: the sort, a
  // score of compares an entry, is needed only when a key stands out of order.
  bool in_order = true;
  for (uint32_t i = 1; in_order && i < dict.count; ++i) {
    in_order = strcmp(key_at(i - 1), key_at(i)) <= 0;
  }
  if (!in_order) {
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
      return strcmp(key_at(a), key_at(b)) < 0;  // unsigned byte order, as CompareKeys
    });
  }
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
                 DictReport* report, size_t* markers, std::string* error,
                 TextLoadAccount* account) {
  report->format = format;
  report->loaded = true;
  report->entries = dict.count;
  *markers = 0;
  if (format == DictFormat::kText) {
    TextFileCounts counts;
    if (!CheckTextFile(path, account, report, &counts, error)) return false;
    *markers = counts.markers;
  }
  CheckEntries(dict, format, warnings, report);
  return true;
}

}  // namespace

bool CheckLoadedDict(VPHStringDict& dict, DictFormat format, const std::string& path,
                     bool warnings, DictReport* report, std::string* error,
                     TextLoadAccount* account) {
  size_t markers = 0;
  return CheckLoaded(dict, format, path, warnings, report, &markers, error, account);
}

namespace {

bool CheckFile(const std::string& path, DictReport* report, std::string* error) {
  VPHStringDict dict;
  DictFormat format = DictFormat::kText;
  std::string why;
  TextLoadAccount account;  // what the load did, which the check reports
  const bool loaded = LoadDict(path, &dict, &format, &why, &account);
  if (loaded) return CheckLoadedDict(dict, format, path, true, report, error, &account);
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
                          std::string* lost, std::string* not_gbk, TextLoadAccount* account) {
  if (lost != nullptr) lost->clear();
  if (not_gbk != nullptr) not_gbk->clear();
  DictReport report;
  size_t markers = 0;
  std::string ignored;
  if (!CheckLoaded(dict, format, path, true, &report, &markers, &ignored, account)) return "";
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
  if (f.entry >= 0) where = "entry " + std::to_string(f.entry) + " " + QuotedGbk(f.key);
  if (f.offset >= 0) {
    where += where.empty() ? "byte offset " + std::to_string(f.offset)
                           : " (byte offset " + std::to_string(f.offset) + ")";
  }
  return (where.empty() ? "" : where + ": ") + f.what;
}
