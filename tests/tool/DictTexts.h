// Dictionaries for the tool's tests, written byte by byte without the tool, and read back with the
// library.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace raro_test {

struct Entry {
  std::string eng, chi, remark;
  bool operator==(const Entry& o) const {
    return eng == o.eng && chi == o.chi && remark == o.remark;
  }
};
void PrintTo(const Entry& e, std::ostream* os);

// The header line a save of 2012-03-05 16:00:00 writes, and the trailer behind the blocks.
extern const char kDictHeader[];
extern const char kDictTrailer[];

// One block of the text format, as a save writes it, numbered `i`.
std::string Block(int i, const std::string& eng, const std::string& chi, const std::string& remark);

// A whole text dictionary: the header, a block for each entry in order, the trailer.
std::string TextDict(const std::vector<Entry>& entries);

// A binary dictionary of `entries` in the order given: version 1, count, records, text area.
std::string BinaryDict(const std::vector<Entry>& entries);

// The entries as the library loads the file (binary when it begins with the version word 1):
// texts by their lengths, in table order. Empty when it does not load.
std::vector<Entry> LoadedEntries(const std::string& path);

// The names in `folder` (not recursive), sorted: what a refused command must leave as it was.
std::vector<std::string> FolderNames(const std::string& folder);

// 取消 (cancel), 你好 (hello) and 世界 (world) in GBK and in UTF-8.
extern const char kCancelGbk[];
extern const char kCancelUtf8[];
extern const char kHelloGbk[];
extern const char kHelloUtf8[];
extern const char kWorldGbk[];
extern const char kWorldUtf8[];

}  // namespace raro_test
