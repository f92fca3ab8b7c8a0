/*
 * Loads a dictionary file in either format through the library and works out a precise reason when
 * that fails. LoadDict is the main path: it checks size and path length, lets the first bytes
 * choose the format, and hands the file to the matching library loader. When a text load fails,
 * the file is read again to tell an empty dictionary, a passing read error and malformed text
 * apart. Beside that path stand a block-wise keyword scan that avoids holding the file in memory,
 * and an entry-by-entry comparison of two loaded dictionaries.
 */
#include "tools/raro-rev/DictFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "dict/DictLoad.h"
#include "tools/raro-rev/DictKeywords.h"
#include "tools/raro-rev/ToolFiles.h"

namespace fs = std::filesystem;

namespace {

// Taken from the library's own array, so the limit follows if that field changes size. The array
// must also hold the closing NUL, which is why LibraryDictName refuses a name of exactly this
// length.
constexpr size_t kLibraryPathField = sizeof(VPHStringDict::path);

// Tells a binary file by its first four bytes, a little-endian 1, and reads the entry count from
// the next four: 02 01 00 00 gives 258. A file of 4 to 7 bytes has no full count and gets
// 0xFFFFFFFF, so LoadDict cannot mistake it for a dictionary with zero entries. On false, *count
// is left unset.
bool StartsWithVersionOne(const std::string& path, uint32_t* count) {
  std::ifstream in(FilePath(path), std::ios::binary);
  unsigned char head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof(head));
  if (in.gcount() < 4 || head[0] != 1 || head[1] != 0 || head[2] != 0 || head[3] != 0) {
    return false;
  }
  *count = in.gcount() == 8 ? static_cast<uint32_t>(head[4]) | head[5] << 8 | head[6] << 16 |
                                  static_cast<uint32_t>(head[7]) << 24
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

// Makes the path absolute before LibraryPath turns it into the name the library is given. If the
// absolute path cannot be had, the path is used as it was typed.
bool LibraryDictName(const std::string& path, std::string* name, std::string* error) {
  std::error_code ec;
  fs::path absolute = fs::absolute(FilePath(path), ec);
  if (!LibraryPath(ec ? path : PathText(absolute), name, error)) return false;
  if (name->size() >= kLibraryPathField) {
    *error = "'" + path + "': the dictionary's path must be shorter than " +
             std::to_string(kLibraryPathField) + " bytes (it is " +
             std::to_string(name->size()) + ")";
    return false;
  }
  return true;
}

bool IsEmptyTextDict(const std::string& bytes) {
  // Every "durmo_res_" must begin the trailer: a keyword of a block without its CR LF (a file
  // with LF line ends) is no empty dictionary.
  const std::string trailer = kDictTrailerName;
  // Cutting the trailer before "All" leaves "durmo_res_", the part it shares with the block
  // keywords.
  const std::string family = trailer.substr(0, trailer.find("All"));
  bool trailer_seen = false;
  for (size_t at = bytes.find(family); at != std::string::npos; at = bytes.find(family, at + 1)) {
    if (bytes.compare(at, trailer.size(), trailer) != 0) return false;
    trailer_seen = true;
  }
  // A text without the trailer is not an empty dictionary, even if it holds no keyword at all.
  return trailer_seen && bytes.find('\0') == std::string::npos;
}

std::string TextLoadFailure(const std::string& path, const std::string& bytes) {
  const std::string file = "'" + path + "'";
  // Tested first, because UTF-16 puts a zero byte beside each ASCII letter: the keyword search
  // would find nothing and the message would wrongly blame a missing marker.
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                            (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    return file + " is UTF-16 text; a dictionary is GBK text with CR LF line ends";
  }
  std::vector<KeywordAt> keywords = FindKeywords(bytes);
  bool has_marker = std::any_of(keywords.begin(), keywords.end(), [](const KeywordAt& k) {
    return k.keyword == DictKeyword::kMarker;
  });
  if (!has_marker) {
    // Reached only when no CR LF marker was found, so a marker behind a bare LF points to the line
    // ends as the cause.
    if (bytes.find("\ndurmo_res_No.") != std::string::npos) {
      return file + " is no dictionary as it stands: its lines end with LF alone, and the text "
                    "format needs CR LF (convert it, for example with unix2dos)";
    }
    return file + " is no dictionary: not binary (version word 1), and as text it holds no CR LF "
                  "\"durmo_res_No.\" block marker";
  }
  // One deviation is enough for the message, so the limit is 1.
  std::vector<BlockDeviation> deviations = CheckBlockOrder(keywords, 1);
  std::string where = deviations.empty() ? "a block lacks one of its keywords"
                                         : DescribeDeviation(deviations.front(), true);
  return file + " does not load: " + where;
}

// LibraryDictName is called here for its length check alone; the name is dropped, and LoadDict
// asks for it again.
bool DictFileFits(const std::string& path, uint64_t* size, std::string* error) {
  std::string name;
  if (!RegularFileSize(path, size, error) || !LibraryDictName(path, &name, error)) return false;
  if (*size == 0) {
    *error = "'" + path + "' is empty";
    return false;
  }
  if (*size > kMaxDictFileBytes) {
    *error = "'" + path + "' is " + std::to_string(*size) +
             " bytes; a dictionary holds at most " + std::to_string(kMaxDictFileBytes);
    return false;
  }
  return true;
}

// Hands the file to take in pieces of up to 1 MiB: 2.5 MiB arrives as two full blocks and a half
// one, and an empty file causes no call. Blocks may already have been taken when a read error
// returns false, so the caller must then discard its result.
bool ReadFileInBlocks(const std::string& path, const std::function<void(std::string_view)>& take,
                      std::string* error) {
  std::ifstream in(FilePath(path), std::ios::binary);
  if (!in) {
    *error = "cannot open '" + path + "' for reading";
    return false;
  }
  std::vector<char> block(size_t{1} << 20);
  for (;;) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const size_t got = static_cast<size_t>(in.gcount());
    if (got > 0) take(std::string_view(block.data(), got));
    // A short last read sets both eofbit and failbit, so the end of the file has to be recognised
    // before the general failure test below.
    if (!in.bad() && in.eof()) return true;
    if (!in) {
      *error = "cannot read '" + path + "': an I/O error";
      return false;
    }
  }
}

bool ScanKeywordsInFile(const std::string& path, KeywordScan* scan, std::string* error) {
  bool ended = false;  // the text ends at the first NUL
  if (!ReadFileInBlocks(path,
                        [&](std::string_view block) {
                          // The callback cannot stop the reading, so blocks behind the NUL still
                          // arrive and are ignored here.
                          if (ended) return;
                          const size_t nul = block.find('\0');
                          ended = nul != std::string_view::npos;
                          // Without a NUL, nul is npos and substr yields the whole block.
                          FeedKeywords(scan, block.substr(0, nul));
                        },
                        error)) {
    return false;
  }
  FinishKeywords(scan);
  return true;
}

// On success *dict holds the entries, possibly none, and *format tells how they were stored. The
// library's count alone cannot decide, since a result of 0 may mean an empty dictionary or a
// failed load.
bool LoadDict(const std::string& path, VPHStringDict* dict, DictFormat* format,
              std::string* error) {
  uint64_t size = 0;
  std::string name;
  if (!DictFileFits(path, &size, error) || !LibraryDictName(path, &name, error)) return false;
  uint32_t stored_count = 0;
  if (StartsWithVersionOne(path, &stored_count)) {
    *format = DictFormat::kBinary;
    int32_t n = dict->LoadFromBINFileA(name.c_str());
    // With no entries loaded, the file passes only if its stored count is 0 and the data size
    // equals the file size, so an empty dictionary with extra bytes behind it is refused.
    if (n > 0 || (stored_count == 0 && dict->GetDataSize() == static_cast<int32_t>(size))) {
      return true;
    }
    *error = "'" + path +
             "' is a damaged binary dictionary (a record lies outside its text area, or a text "
             "lacks its NUL, or the file is shorter than its records)";
    return false;
  }
  *format = DictFormat::kText;
  if (dict->LoadFromTXTFileA(name.c_str()) > 0) return true;
  ClearContent(*dict);  // what a failed load holds goes before the file is read again
  std::string bytes;
  if (!ReadWholeFile(path, &bytes, error)) return false;
  if (IsEmptyTextDict(bytes)) {
    ClearContent(*dict);
    return true;
  }
  // Bytes that load as they stand now: what failed was the library's read of the file. (Only a
  // file that has a block at all can load; the probe's copy goes before the diagnosis.)
  bool loads_now = false;
  // The buffer is passed as a C string, so a NUL would hide the rest of the file from the probe
  // and make its result meaningless.
  if (bytes.find('\0') == std::string::npos && bytes.find("\r\ndurmo_res_No.") != std::string::npos) {
    VPHStringDict probe;
    loads_now = probe.LoadFromTXTBuffer(bytes.c_str()) > 0;
  }
  if (loads_now) {
    *error = "cannot read '" + path + "': an I/O error while the dictionary was loaded (the "
             "file reads now: run the command again, and check the disk if it happens again)";
    return false;
  }
  *error = TextLoadFailure(path, bytes) + " (see 'raro-rev dict check " + path + "')";
  return false;
}

std::string EntryText(const char* text) { return text == nullptr ? std::string() : text; }

// Entries are compared by position, so the same entries in another order count as different. The
// first difference ends the comparison and is the one described.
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
      // EntryText makes null and an empty text equal. The stored lengths are compared as well,
      // because the texts are read only up to their first NUL.
      if (EntryText(xt[k]) != EntryText(yt[k]) || xl[k] != yl[k]) {
        *difference = EntryPlace(i, x) + ": its " + kField[k] + " differs";
        return false;
      }
    }
  }
  return true;
}
