// The text dictionary on any bytes. The input is loaded from memory and held against a reading
// of the same bytes by the format's own rules; it is loaded as a file too: both readers stop at
// the first NUL, so what the file gives, memory gives as well. Both loads are held against the
// reader as the format states it, a chain of strstr calls cutting a copy of the pool, down to
// every pointer, length and byte of the pool; so are the keyword scan's kernels on their own,
// in place and copying in small chunks, with the text at every alignment. What loaded is
// saved into a fresh file and loaded again; where no text holds a keyword the entries come back
// as they were saved, and a reload of that file gives them once more.
#include <cstring>
#include <string>
#include <vector>

#include "dict/KeywordScan.h"
#include "dict/TextLoadObserver.h"
#include "raro_rev/VPHStringDict.h"
#include "fuzz/FuzzSupport.h"

namespace {

using raro_fuzz::CheckStore;
using raro_fuzz::EntryTexts;
using raro_fuzz::SnapshotEntries;

struct Section {
  const char* start;
  const char* end;
};

// The entries the text holds as the format reads it: the text up to its first NUL with a CR LF
// behind it; a block opens at each marker, and each section is found by a forward search for its
// start keyword and then its end keyword, the two bytes in front of that dropped. False when
// there is no marker or a block lacks a keyword.
bool ParseByTheFormat(const std::string& input, std::vector<EntryTexts>* entries) {
  static const std::string kMarker = "\r\ndurmo_res_No.";
  static const Section kSections[3] = {
      {"durmo_res_ENG_Start\r\n", "durmo_res_ENG_End\r\n"},
      {"durmo_res_CHI_Start\r\n", "durmo_res_CHI_End\r\n"},
      {"durmo_res_Remark00_Start\r\n", "durmo_res_Remark00_End\r\n"}};
  const std::string text = raro_fuzz::CText(input) + "\r\n";
  if (text.find(kMarker) == std::string::npos) return false;
  size_t p = 0;
  for (size_t marker; (marker = text.find(kMarker, p)) != std::string::npos;) {
    std::string texts[3];
    size_t from = marker;
    for (int k = 0; k < 3; ++k) {
      const size_t start = text.find(kSections[k].start, from);
      if (start == std::string::npos) return false;
      const size_t begin = start + strlen(kSections[k].start);
      const size_t end = text.find(kSections[k].end, start);
      if (end == std::string::npos) return false;
      texts[k] = text.substr(begin, end - begin >= 2 ? end - begin - 2 : 0);
      from = end + 1;
    }
    entries->push_back({texts[0], texts[1], texts[2]});
    p = from;
  }
  return true;
}

// What the strstr reader makes of a pool: the text, then CR, LF and two NULs.
struct StrstrParse {
  uint32_t markers = 0;
  bool failed = false;  // a block lacks a keyword
  uint32_t blocks = 0;
  std::vector<size_t> cuts;  // each block's eng, eng_len, chi, chi_len, remark, remark_len
  std::string pool;          // the pool after the parse
  // Each search: the keyword sought (TextKeyword order), the block it belongs to, where it
  // began and where it found the keyword (npos: nowhere).
  struct Search {
    int sought;
    uint32_t block;
    size_t from, found;
  };
  std::vector<Search> searches;
};

// The reader as the format states it: counts the markers, then for each one searches the six
// keywords by strstr from the start points the format gives and cuts each section with a NUL.
StrstrParse ParseWithStrstr(const std::string& text) {
  static const char kMarker[] = "\r\ndurmo_res_No.";
  static const Section kSections[3] = {
      {"durmo_res_ENG_Start\r\n", "durmo_res_ENG_End\r\n"},
      {"durmo_res_CHI_Start\r\n", "durmo_res_CHI_End\r\n"},
      {"durmo_res_Remark00_Start\r\n", "durmo_res_Remark00_End\r\n"}};
  StrstrParse out;
  out.pool = text + std::string("\r\n\0\0", 4);
  char* pool = &out.pool[0];
  for (const char* q = strstr(pool, kMarker); q != nullptr; q = strstr(q + 15, kMarker)) {
    ++out.markers;
  }
  char* p = pool;
  auto at = [pool](const char* q) { return q != nullptr ? static_cast<size_t>(q - pool) : SIZE_MAX; };
  while (out.blocks < out.markers) {
    char* marker = strstr(p, kMarker);
    out.searches.push_back({0, out.blocks, at(p), at(marker)});
    if (marker == nullptr) break;
    char* from = marker;
    for (int k = 0; k < 3; ++k) {
      const Section& section = kSections[k];
      char* start = strstr(from, section.start);
      // The loader searches ENG start from behind the marker: no keyword begins inside it.
      const size_t start_from = k == 0 ? at(marker) + 15 : at(from);
      out.searches.push_back({1 + 2 * k, out.blocks, start_from, at(start)});
      char* end = start != nullptr ? strstr(start, section.end) : nullptr;
      if (start != nullptr) {
        out.searches.push_back({2 + 2 * k, out.blocks, at(start) + strlen(section.start), at(end)});
      }
      if (end == nullptr) {
        out.failed = true;
        return out;
      }
      char* begin = start + strlen(section.start);
      FUZZ_CHECK(end >= begin);
      const size_t span = static_cast<size_t>(end - begin);
      const size_t n = span >= 2 ? span - 2 : 0;
      begin[n] = '\0';
      out.cuts.push_back(static_cast<size_t>(begin - pool));
      out.cuts.push_back(n);
      from = end + 1;
    }
    p = from;
    ++out.blocks;
  }
  // Behind the last block (or with no marker at all) the loader searches for one more marker.
  if (out.searches.empty() || out.searches.back().found != SIZE_MAX) {
    out.searches.push_back({0, out.blocks, at(p), SIZE_MAX});
  }
  return out;
}

// What the loader's observer hears, against the strstr reader's searches: each search for a
// keyword passes over exactly the keywords whose "durmo_res_" begins between where it began and
// where it found its keyword (their places in the same order), each block cut is told with the
// places of its keywords, and a stop with the search that failed.
class CheckingObserver : public TextLoadObserver {
 public:
  CheckingObserver(const StrstrParse& expected, const std::string& original)
      : expected_(expected), text_(original) {}

  void Measured(size_t, size_t markers) override { FUZZ_CHECK(markers == expected_.markers); }

  void PassedOver(uint32_t block, TextKeyword sought, TextKeyword met, size_t offset) override {
    const std::vector<Met> want = Next(block, static_cast<int>(sought));
    FUZZ_CHECK(passed_ < want.size());
    FUZZ_CHECK(want[passed_].keyword == static_cast<int>(met) && want[passed_].at == offset);
    ++passed_;
  }

  void Cut(uint32_t block, const TextBlockPlaces& places) override {
    FUZZ_CHECK(block == cut_);
    // The block's seven searches, the marker's first, end in the places told.
    std::vector<size_t> found;
    for (const StrstrParse::Search& s : expected_.searches) {
      if (s.block == block) found.push_back(s.found);
    }
    FUZZ_CHECK(found.size() == 7);
    FUZZ_CHECK(found[0] == places.marker);
    for (int k = 0; k < 3; ++k) {
      FUZZ_CHECK(found[1 + 2 * k] == places.start[k] && found[2 + 2 * k] == places.end[k]);
    }
    ++cut_;
  }

  void Stopped(uint32_t block, TextKeyword missing, size_t from) override {
    FUZZ_CHECK(expected_.failed && !expected_.searches.empty());
    const StrstrParse::Search& last = expected_.searches.back();
    FUZZ_CHECK(last.found == SIZE_MAX && last.block == block &&
               last.sought == static_cast<int>(missing) && last.from == from);
    stopped_ = true;
  }

  // Once the cut has returned: every keyword and block expected was told.
  void End() {
    FUZZ_CHECK(cut_ == expected_.blocks && stopped_ == expected_.failed);
    Flush();
  }

 private:
  struct Met {
    int keyword;
    size_t at;
  };

  // The keywords search (block, sought) should pass over; the search before it told all of its.
  std::vector<Met> Next(uint32_t block, int sought) {
    if (!(has_search_ && search_block_ == block && search_sought_ == sought)) {
      Flush();
      has_search_ = true;
      search_block_ = block;
      search_sought_ = sought;
      want_.clear();
      for (const StrstrParse::Search& s : expected_.searches) {
        if (s.block == block && s.sought == sought) want_ = Between(s);
      }
    }
    return want_;
  }

  void Flush() {
    if (has_search_) FUZZ_CHECK(passed_ == want_.size());
    passed_ = 0;
    has_search_ = false;
  }

  // The keywords whose "durmo_res_" begins at or behind the search's start place and in front of
  // its found keyword's, whole inside the text.
  std::vector<Met> Between(const StrstrParse::Search& s) const {
    auto lead = [](int k) { return k == 0 ? size_t{2} : size_t{0}; };
    const size_t begin = s.from + lead(s.sought);
    const size_t end = s.found == SIZE_MAX ? SIZE_MAX : s.found + lead(s.sought);
    std::vector<Met> out;
    for (size_t place = begin; place < end && place + 10 <= text_.size(); ++place) {
      for (int k = 0; k < kTextKeywordCount; ++k) {
        const char* bytes = TextKeywordBytes(static_cast<TextKeyword>(k));
        const size_t n = strlen(bytes);
        if (place < lead(k)) continue;
        const size_t q = place - lead(k);
        if (q + n <= text_.size() && text_.compare(q, n, bytes) == 0) out.push_back({k, q});
      }
    }
    return out;
  }

  const StrstrParse& expected_;
  const std::string& text_;  // the text the loader sees, its CR LF behind it, before the cut
  std::vector<Met> want_;
  size_t passed_ = 0;
  bool has_search_ = false;
  uint32_t search_block_ = 0;
  int search_sought_ = 0;
  uint32_t cut_ = 0;
  bool stopped_ = false;
};

// The loader's pool and table against the strstr reader on the bytes the pool got (`text`).
void CheckAgainstStrstr(const VPHStringDict& dict, int32_t loaded, const std::string& text) {
  const StrstrParse expected = ParseWithStrstr(text);
  FUZZ_CHECK(loaded == (expected.failed ? 0 : static_cast<int32_t>(expected.blocks)));
  if (loaded == 0) return;
  FUZZ_CHECK(dict.table_capacity == expected.markers);
  FUZZ_CHECK(memcmp(dict.pool, expected.pool.data(), expected.pool.size()) == 0);
  for (uint32_t i = 0; i < dict.count; ++i) {
    const DictEntry& e = dict.entries[i];
    const char* texts[3] = {e.eng, e.chi, e.remark};
    const uint32_t lengths[3] = {e.eng_len, e.chi_len, e.remark_len};
    for (int k = 0; k < 3; ++k) {
      FUZZ_CHECK(static_cast<size_t>(texts[k] - dict.pool) == expected.cuts[6 * i + 2 * k]);
      FUZZ_CHECK(lengths[k] == expected.cuts[6 * i + 2 * k + 1]);
    }
  }
}

// Each kernel on its own: the count at every alignment (by `seed`), as a block of known size
// and as a string, and the cut in place and copying `seed`-sized chunks, against the strstr
// reader on the pool that holds `text`.
void CheckKernels(const std::string& text, uint8_t seed) {
  const StrstrParse expected = ParseWithStrstr(text);
  const std::string pool = text + std::string("\r\n\0\0", 4);
  const size_t length = strlen(pool.c_str());
  for (ScanKernel kernel : {ScanKernel::kPortable, ScanKernel::kSse2, ScanKernel::kAvx2}) {
    if (!ScanKernelRuns(kernel)) continue;
    std::string shifted(seed % 64, '#');
    shifted += pool;
    const char* at = shifted.data() + seed % 64;
    for (size_t limit : {pool.size() - 1, static_cast<size_t>(SIZE_MAX)}) {
      const TextExtent extent = MeasureText(at, limit, kernel);
      FUZZ_CHECK(extent.length == length && extent.markers == expected.markers);
    }
    for (bool copying : {false, true}) {
      std::string cut = copying ? std::string(text.size(), '\xAA') + pool.substr(text.size()) : pool;
      // Every other input is copied by stores past the cache.
      const TextCopy copy = copying ? TextCopy{text.data(), text.size(), 1u + seed % 97u,
                                               seed % 2 == 1}
                                    : TextCopy{nullptr, 0, 0};
      std::vector<DictEntry> table(expected.markers);
      const int64_t blocks = CutTextBlocks(&cut[0], length, cut.size(), copy, table.data(),
                                           expected.markers, kernel);
      FUZZ_CHECK(blocks == (expected.failed ? -1 : static_cast<int64_t>(expected.blocks)));
      FUZZ_CHECK(cut == expected.pool);
      // The same cut with an observer: the same result, and what it tells is what it did.
      std::string observed = copying ? std::string(text.size(), '\xAA') + pool.substr(text.size())
                                     : pool;
      const std::string seen = pool.substr(0, length);
      CheckingObserver observer(expected, seen);
      std::vector<DictEntry> observed_table(expected.markers);
      FUZZ_CHECK(CutTextBlocksObserved(&observed[0], length, observed.size(), copy,
                                       observed_table.data(), expected.markers, kernel,
                                       &observer) == blocks);
      observer.End();
      FUZZ_CHECK(observed == cut);
      for (int64_t i = 0; i < blocks; ++i) {
        const DictEntry& e = table[static_cast<size_t>(i)];
        const char* texts[3] = {e.eng, e.chi, e.remark};
        const uint32_t lengths[3] = {e.eng_len, e.chi_len, e.remark_len};
        for (int k = 0; k < 3; ++k) {
          FUZZ_CHECK(static_cast<size_t>(texts[k] - cut.data()) == expected.cuts[6 * i + 2 * k]);
          FUZZ_CHECK(lengths[k] == expected.cuts[6 * i + 2 * k + 1]);
        }
      }
    }
  }
}

void CheckLoaded(const VPHStringDict& dict, int32_t loaded) {
  CheckStore(dict);
  FUZZ_CHECK(loaded >= 0);
  if (loaded == 0) {
    // A failed parse keeps no table; a refused input keeps the (empty) content it had.
    FUZZ_CHECK(dict.entries == nullptr || dict.count == 0);
  } else {
    FUZZ_CHECK(dict.entries != nullptr && dict.count == static_cast<uint32_t>(loaded));
  }
  FUZZ_CHECK(*dict.cursor_key == '\0');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);

  VPHStringDict from_memory;
  const int32_t loaded = from_memory.LoadFromTXTBuffer(input.c_str());
  CheckLoaded(from_memory, loaded);
  const std::vector<EntryTexts> entries = SnapshotEntries(from_memory);
  std::vector<EntryTexts> expected;
  if (ParseByTheFormat(input, &expected)) {
    FUZZ_CHECK(loaded == static_cast<int32_t>(expected.size()) && entries == expected);
  } else {
    FUZZ_CHECK(loaded == 0);
  }
  CheckAgainstStrstr(from_memory, loaded, raro_fuzz::CText(input));
  CheckKernels(input, size != 0 ? data[0] : 0);

  const std::string source = raro_fuzz::TempPath("source.txt");
  raro_fuzz::WriteWholeFile(source, input);
  VPHStringDict from_file;
  const int32_t file_loaded = from_file.LoadFromTXTFileA(source.c_str());
  CheckLoaded(from_file, file_loaded);
  CheckAgainstStrstr(from_file, file_loaded, input);
  // From memory the text ends at its NUL and gets its CR LF there; a file keeps the bytes behind
  // the NUL and gets its CR LF at the end, so a last keyword that only that CR LF completes is
  // found in memory alone. Whatever the file gives, memory gives as well.
  if (input.find('\0') == std::string::npos || file_loaded != 0) {
    FUZZ_CHECK(file_loaded == loaded);
    FUZZ_CHECK(SnapshotEntries(from_file) == entries);
  }
  if (loaded == 0) return 0;

  raro_fuzz::CheckTextRoundTrip(from_memory, raro_fuzz::TempPath("saved.txt"));
  return 0;
}
