/*
 * Decides whether a dictionary file is binary or text, loads it, and words the reason when that
 * fails. LoadDict checks the size and path first, then picks the loader by the file's first four
 * bytes. Only when the text load yields no entries does SurveyTextFile read the file again; its
 * findings tell an empty dictionary, which counts as loaded, from a malformed file or one whose
 * memory or read failed. SameEntries compares two loaded tables text by text.
 */
#include "raro-rev/dict/DictFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "dict/BinaryFormat.h"
#include "dict/DictInternal.h"
#include "dict/TextLoadObserver.h"
#include "fileio/Coding.h"
#include "raro-rev/dict/DictKeywords.h"
#include "raro-rev/system/ToolFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kLibraryPathField = sizeof(VPHStringDict::path);

bool StartsWithVersionOne(const std::string& path, uint32_t* count) {
  std::ifstream in(FilePath(path), std::ios::binary);
  uint8_t head[kBINHeaderBytes] = {};
  in.read(reinterpret_cast<char*>(head), sizeof(head));
  // Four bytes are enough to call the file binary. If the rest of the header is cut off, as in a
  // 6-byte file, the count becomes 0xFFFFFFFF, so LoadDict cannot take the file for an empty
  // dictionary with count 0.
  if (in.gcount() < 4 || DecodeFixed32(head) != kBINVersion) return false;
  *count = in.gcount() == static_cast<std::streamsize>(sizeof(head)) ? DecodeFixed32(head + 4)
                                                                    : 0xFFFFFFFFu;
  return true;
}

std::string EntryPlace(uint32_t i, const DictEntry& e) {
  return "entry " + std::to_string(i) + " ('" + EntryText(e.eng) + "')";
}

}  // namespace

const char* DictFormatName(DictFormat format) {
  return format == DictFormat::kBinary ? "binary" : "text";
}

bool LibraryDictName(const std::string& path, std::string* name, std::string* error) {
  std::error_code ec;
  // When no absolute form can be had, ec is set and the path goes on as it was given.
  fs::path absolute = fs::absolute(FilePath(path), ec);
  if (!LibraryPath(ec ? path : PathText(absolute), name, error)) return false;
  // The longest name that passes is one byte shorter than the field, which leaves room for the
  // closing NUL.
  if (name->size() >= kLibraryPathField) {
    *error = "'" + path + "': the dictionary's path must be shorter than " +
             std::to_string(kLibraryPathField) + " bytes (it is " +
             std::to_string(name->size()) + ")";
    return false;
  }
  return true;
}

namespace {

// Where a load of a text file stopped, as the loader tells it.
struct StopWatch : TextLoadObserver {
  // Borrowed, not owned: the survey must outlive the load that reports to this observer.
  TextFileSurvey* survey;
  explicit StopWatch(TextFileSurvey* s) : survey(s) {}
  void Measured(size_t, size_t markers) override {
    // Stays false when the load gave up before it counted markers; the survey takes that for a
    // lack of memory or a failed read, not for a fault in the text.
    survey->measured = true;
    survey->has_marker = markers > 0;
    survey->markers = markers;
  }
  void PassedOver(uint32_t, TextKeyword, TextKeyword, size_t) override {}
  void Cut(uint32_t, const TextBlockPlaces&) override {}
  void Stopped(uint32_t block, TextKeyword missing, size_t from) override {
    survey->stopped = true;
    survey->stop_block = block;
    survey->stop_missing = missing;
    survey->stop_from = from;
  }
};

}  // namespace

// Fills the survey in two passes: a search of the raw bytes block by block, then a trial load into
// a scratch dictionary. True means that the survey was made, not that the file is a sound
// dictionary.
bool SurveyTextFile(const std::string& path, TextFileSurvey* survey, std::string* error) {
  *survey = TextFileSurvey();
  const std::string family = "durmo_res_";
  const std::string trailer = kDictTrailerName;
  // The marker without its leading CR, so it is found in files with CR LF and with LF alone. It
  // points to LF line ends only when the load counted no full marker, which is the order
  // TextLoadFailure asks in.
  const std::string lf_marker = std::string(TextKeywordBytes(TextKeyword::kMarker)).substr(1);
  // The "durmo_res_" names in front of the first NUL, and how many of them begin the trailer.
  size_t families = 0, trailers = 0;
  std::string held;  // the text not yet searched through
  auto search = [&](bool final) {
    size_t at = held.find(family);
    for (; at != std::string::npos; at = held.find(family, at + 1)) {
      // A name too near the end of the held text waits for the next block. With 30 bytes held and
      // a name at 20, the 17-byte trailer would need 37, so the name stays uncounted and is kept
      // from byte 20 on.
      if (!final && at + trailer.size() > held.size()) break;  // the rest may be the trailer
      ++families;
      trailers += held.compare(at, trailer.size(), trailer) == 0 ? 1 : 0;
    }
    // One byte less than the 10-byte family name, so the 9 bytes kept can complete a name split
    // between blocks but never hold one that was already counted.
    const size_t tail = family.size() - 1;  // where a name may begin and not yet be whole
    held.erase(0, at != std::string::npos ? at : held.size() - std::min(held.size(), tail));
  };
  std::string window;  // the end of the last block, where "\ndurmo_res_No." may begin
  bool text_ended = false;
  auto take = [&](std::string_view block) {
    // A size of 0 marks the first block, the one place where a byte order mark can stand.
    if (survey->size == 0 && block.size() >= 2) {
      survey->utf16 = (block[0] == '\xFF' && block[1] == '\xFE') ||
                      (block[0] == '\xFE' && block[1] == '\xFF');
    }
    survey->size += block.size();
    const size_t nul = block.find('\0');
    survey->nul = survey->nul || nul != std::string_view::npos;
    // Names behind the first NUL are not counted, while the size and the search for an LF marker
    // still cover the later blocks.
    if (!text_ended) {
      const std::string_view text = block.substr(0, nul);
      held.append(text.data(), text.size());
      search(false);
    }
    text_ended = text_ended || nul != std::string_view::npos;
    if (!survey->lf_marker) {
      window.append(block.data(), block.size());
      survey->lf_marker = window.find(lf_marker) != std::string::npos;
      // Keeps one byte less than the marker's length, so a marker split over two blocks is still
      // found.
      window.erase(0, window.size() - std::min(window.size(), lf_marker.size() - 1));
    }
  };
  if (!ReadFileInBlocks(path, take, error)) return false;
  // Counts the names held back near the end; without this pass a trailer that ends the file could
  // be missed.
  search(true);
  survey->trailer = trailers > 0;
  // Also true when there are no names at all (0 and 0), so IsEmptyTextDict asks for the trailer as
  // well. A block marker plus a trailer gives 2 and 1, hence false.
  survey->only_trailer = families == trailers;
  // The loader's own walk over the file: where it stops, if it does.
  std::string name;
  if (!LibraryDictName(path, &name, error)) return false;
  StopWatch watch(survey);
  VPHStringDict dict;
  const int32_t loaded = LoadTXTFileObserved(dict, name.c_str(), &watch);
  // LoadDict sizes its trial table from this, so a load that failed falls back to the number of
  // markers.
  survey->blocks = loaded > 0 ? dict.count : survey->markers;
  // A load that was never measured could not have its memory, or its read failed; one measured
  // with markers that neither loaded nor stopped could not have its table.
  survey->loads = !survey->nul &&
                  (loaded > 0 || !survey->measured || (survey->has_marker && !survey->stopped));
  return true;
}

bool IsEmptyTextDict(const TextFileSurvey& survey) {
  // A keyword of a block without its CR LF (a file with LF line ends) is no empty dictionary.
  return survey.trailer && survey.only_trailer && !survey.nul;
}

std::string TextLoadFailure(const std::string& path, const TextFileSurvey& survey) {
  const std::string file = "'" + path + "'";
  // Asked first because UTF-16 puts a zero byte beside each ASCII letter: the marker is not found
  // in it, and the next test would give a less helpful reason.
  if (survey.utf16) {
    return file + " is UTF-16 text; a dictionary is GBK text with CR LF line ends";
  }
  if (!survey.has_marker) {
    if (survey.lf_marker) {
      return file + " is no dictionary as it stands: its lines end with LF alone, and the text "
                    "format needs CR LF (convert it, for example with unix2dos)";
    }
    return file + " is no dictionary: not binary (version word 1), and as text it holds no CR LF "
                  "\"durmo_res_No.\" block marker";
  }
  std::string where = survey.stopped
                          ? "block " + std::to_string(survey.stop_block) + " lacks " +
                                KeywordName(survey.stop_missing) +
                                " (the load searched for it from byte offset " +
                                std::to_string(survey.stop_from) + " to the end of the text)"
                          : "a block lacks one of its keywords";
  return file + " does not load: " + where;
}

bool DictFileFits(const std::string& path, uint64_t* size, std::string* error,
                  std::string* name) {
  // The name goes into a local first, so the caller's string changes only when every check has
  // passed.
  std::string library_name;
  if (!RegularFileSize(path, size, error) || !LibraryDictName(path, &library_name, error)) {
    return false;
  }
  if (*size == 0) {
    *error = "'" + path + "' is empty";
    return false;
  }
  if (*size > kMaxDictFileBytes) {
    *error = "'" + path + "' is " + std::to_string(*size) +
             " bytes; a dictionary holds at most " + std::to_string(kMaxDictFileBytes);
    return false;
  }
  if (name != nullptr) *name = std::move(library_name);
  return true;
}

std::string OutOfMemoryReading(const std::string& path, uint64_t size) {
  return "out of memory reading '" + path + "' (" + std::to_string(size) +
         " bytes); close other programs to free memory and run the command again";
}

// Hands the file to `take` in blocks of at most 1 MiB: 2.5 MiB arrive as 1, 1 and 0.5. Each view
// points into a buffer that the next read overwrites, so `take` must copy what it wants to keep.
// An empty file succeeds without a call.
bool ReadFileInBlocks(const std::string& path, const std::function<void(std::string_view)>& take,
                      std::string* error) {
  // The bytes its size says it holds, as a whole read takes them.
  uint64_t size = 0;
  if (!RegularFileSize(path, &size, error)) return false;
  std::ifstream in(FilePath(path), std::ios::binary);
  std::vector<char> block(static_cast<size_t>(std::min<uint64_t>(size, uint64_t{1} << 20)));
  for (uint64_t left = size; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
    // A file that could not be opened ends here too, since its first read fails. Blocks handed
    // over before a failure are not taken back, so the caller must drop its results on false.
    if (!in.read(block.data(), static_cast<std::streamsize>(want))) {
      *error = "cannot read '" + path + "': an I/O error, or it ended before its size (" +
               std::to_string(size) + " bytes)";
      return false;
    }
    take(std::string_view(block.data(), want));
    left -= want;
  }
  return true;
}

// True may leave a dictionary with no entries, since an empty file of either format that is well
// formed counts as loaded. The observer hears the first text load, not the trial load of the
// survey.
bool LoadDict(const std::string& path, VPHStringDict* dict, DictFormat* format,
              std::string* error, TextLoadObserver* observer) {
  uint64_t size = 0;
  std::string name;
  if (!DictFileFits(path, &size, error, &name)) return false;
  uint32_t stored_count = 0;
  if (StartsWithVersionOne(path, &stored_count)) {
    *format = DictFormat::kBinary;
    int32_t n = dict->LoadFromBINFileA(name.c_str());
    // A result of 0 or less does not by itself tell an empty dictionary from a failed load. It
    // passes as empty only if the header says 0 entries and the loaded data size equals the file's
    // size.
    if (n > 0 || (stored_count == 0 && dict->GetDataSize() == static_cast<int32_t>(size))) {
      return true;
    }
    *error = "'" + path +
             "' is a damaged binary dictionary (a record lies outside its text area, or a text "
             "lacks its NUL, or the file is shorter than its records)";
    return false;
  }
  *format = DictFormat::kText;
  if (LoadTXTFileObserved(*dict, name.c_str(), observer) > 0) return true;
  EmptyDictionary(*dict);  // what a failed load holds goes before the file is read again
  TextFileSurvey survey;
  if (!SurveyTextFile(path, &survey, error)) return false;
  // The dictionary was emptied above, so the caller gets a usable table without entries.
  if (IsEmptyTextDict(survey)) return true;
  if (survey.loads) {
    // A sound file that did not load: the memory for it could not be had, or its read failed.
    // The blocks a load takes tell which.
    void* pool = ::operator new(static_cast<size_t>(size) + 4, std::nothrow);
    // Taken while the pool is still held, because a load needs both at once. If the pool fails,
    // the table is null too, so the one test below covers both.
    void* table = pool == nullptr ? nullptr
                                  : ::operator new(survey.blocks * sizeof(DictEntry), std::nothrow);
    ::operator delete(pool);
    ::operator delete(table);
    *error = table == nullptr ? OutOfMemoryReading(path, size)
                              : "cannot read '" + path + "': an I/O error while the dictionary was "
                                "loaded (the file reads now: run the command again, and check "
                                "the disk if it happens again)";
    return false;
  }
  *error = TextLoadFailure(path, survey) + " (see 'raro-rev dict check " + path + "')";
  return false;
}

std::string EntryText(const char* text) { return text == nullptr ? std::string() : text; }

// Compares by position, so the same entries in another order differ. Stops at the first difference
// and names it; *difference is left alone when the tables match.
bool SameEntries(const VPHStringDict& a, const VPHStringDict& b, std::string* difference) {
  if (a.count != b.count) {
    *difference = "one holds " + std::to_string(a.count) + " entries, the other " +
                  std::to_string(b.count);
    return false;
  }
  static const char* const kField[] = {"key", "Chinese text", "remark"};
  for (uint32_t i = 0; i < a.count; ++i) {
    const DictEntry& x = a.entries[i];
    const DictEntry& y = b.entries[i];
    const char* xt[] = {x.eng, x.chi, x.remark};
    const char* yt[] = {y.eng, y.chi, y.remark};
    const uint32_t xl[] = {x.eng_len, x.chi_len, x.remark_len};
    const uint32_t yl[] = {y.eng_len, y.chi_len, y.remark_len};
    for (int k = 0; k < 3; ++k) {
      // A null text equals an empty one here. The stored lengths are compared as well, because
      // EntryText stops at the first NUL and would not show a wrong length.
      if (EntryText(xt[k]) != EntryText(yt[k]) || xl[k] != yl[k]) {
        *difference = EntryPlace(i, x) + ": its " + kField[k] + " differs";
        return false;
      }
    }
  }
  return true;
}
