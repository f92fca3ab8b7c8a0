// The text dictionary on any bytes. The input is loaded from memory and held against a reading
// of the same bytes by the format's own rules; it is loaded as a file too: both readers stop at
// the first NUL, so what the file gives, memory gives as well. What loaded is
// saved into a fresh file and loaded again; where no text holds a keyword the entries come back
// as they were saved, and a reload of that file gives them once more.
#include <cstring>
#include <string>
#include <vector>

#include "dict/VPHStringDict.h"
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

  const std::string source = raro_fuzz::TempPath("source.txt");
  raro_fuzz::WriteWholeFile(source, input);
  VPHStringDict from_file;
  const int32_t file_loaded = from_file.LoadFromTXTFileA(source.c_str());
  CheckLoaded(from_file, file_loaded);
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
