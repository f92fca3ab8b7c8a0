// The binary dictionary on any bytes. The input is written as a file and loaded; the result is
// held against a reading of the same bytes by the format's own rules: accepted exactly when the
// version is 1, the records fit the file and every text lies in the text area followed by a NUL,
// and then with every text as the file holds it. Then every key is looked up, by text and by its
// leading word, and fed to the prefix matcher in two pieces, and the dictionary is saved as text
// and loaded again.
#include <cstring>
#include <string>
#include <vector>

#include "raro_rev/VPHStringDict.h"
#include "fuzz/FuzzSupport.h"
#include "fileio/Coding.h"

namespace {

using raro_fuzz::EntryTexts;

constexpr uint64_t kHeaderBytes = 8;
constexpr uint64_t kRecordBytes = 24;

uint32_t WordAt(const std::string& file, uint64_t at) {
  return DecodeFixed32(reinterpret_cast<const uint8_t*>(file.data()) + at);
}

// The entries the file holds; false when the file is to be refused.
bool ReadByTheFormat(const std::string& file, std::vector<EntryTexts>* entries) {
  if (file.size() < kHeaderBytes || WordAt(file, 0) != 1) return false;
  const uint64_t n = WordAt(file, 4);
  if (kHeaderBytes + kRecordBytes * n > file.size()) return false;
  // The text area, followed in the pool by zero bytes.
  const std::string area = file.substr(kHeaderBytes + kRecordBytes * n) + std::string(4, '\0');
  const uint64_t area_bytes = area.size() - 4;
  for (uint64_t i = 0; i < n; ++i) {
    const uint64_t record = kHeaderBytes + kRecordBytes * i;
    std::string texts[3];
    for (int k = 0; k < 3; ++k) {
      const uint64_t position = WordAt(file, record + 4 * k);
      const uint64_t length = WordAt(file, record + 12 + 4 * k);
      if (position + length > area_bytes || area[position + length] != '\0') return false;
      texts[k] = area.substr(position, length);
    }
    entries->push_back({texts[0], texts[1], texts[2]});
  }
  return true;
}

bool InKeyOrder(const VPHStringDict& dict) {
  VPHStringDict& any = const_cast<VPHStringDict&>(dict);
  for (uint32_t i = 1; i < dict.count; ++i) {
    if (any.CompareKeys(dict.entries[i - 1].eng, dict.entries[i].eng) == 3) return false;
  }
  return true;
}

void LookUp(VPHStringDict& dict, bool sorted) {
  for (uint32_t i = 0; i < dict.count && i < 256; ++i) {
    const std::string key = dict.entries[i].eng;
    const std::string trimmed = raro_fuzz::TrimmedKey(key);
    DictEntry* found = dict.FindEntry(key.c_str());
    if (found != nullptr) {
      FUZZ_CHECK(found >= dict.entries && found < dict.entries + dict.count);
      FUZZ_CHECK(trimmed == found->eng);
    }
    // In a sorted table a key without spaces around it is always found.
    if (sorted && trimmed == key) FUZZ_CHECK(found != nullptr);
    const int32_t index = dict.FindEntryIndex(key.c_str());
    FUZZ_CHECK(index >= 0 && static_cast<uint32_t>(index) <= dict.count);

    uint8_t leading[4];
    memcpy(leading, dict.entries[i].eng, 4);  // a short key's NUL and pool bytes count too
    DictEntry* by_id = dict.FindEntryById(DecodeFixed32(leading));
    if (by_id != nullptr) FUZZ_CHECK(memcmp(by_id->eng, leading, 4) == 0);
  }
}

// Feeds each key in two pieces and holds every answer against the model.
void Match(VPHStringDict& dict) {
  raro_fuzz::MatcherModel model;
  model.TakeTable(dict);
  model.TakeCursor(dict);
  char output[64];
  for (uint32_t i = 0; i < dict.count && i < 64; ++i) {
    const std::string key = dict.entries[i].eng;
    const size_t half = key.size() / 2;
    for (const std::string& piece : {key.substr(0, half), key.substr(half)}) {
      const uint32_t size = static_cast<uint32_t>(sizeof(output)) - i % 8 * 7;
      std::string expected = "(untouched)";
      memcpy(output, "(untouched)", 12);
      const int32_t result = dict.MatchNextPrefix(piece.c_str(), output, size);
      FUZZ_CHECK(result == model.Match(piece, size, &expected));
      FUZZ_CHECK(expected == output);
      model.CheckCursor(dict);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  std::vector<EntryTexts> expected;
  const bool accepted = ReadByTheFormat(file, &expected);

  const std::string path = raro_fuzz::TempPath("dict.bin");
  raro_fuzz::WriteWholeFile(path, file);
  VPHStringDict dict;
  const int32_t loaded = dict.LoadFromBINFileA(path.c_str());
  raro_fuzz::CheckStore(dict);
  if (!accepted) {
    FUZZ_CHECK(loaded == 0);
    FUZZ_CHECK(dict.entries == nullptr && dict.count == 0);
    return 0;
  }
  FUZZ_CHECK(loaded == static_cast<int32_t>(expected.size()));
  FUZZ_CHECK(dict.entries != nullptr && dict.count == expected.size());
  FUZZ_CHECK(dict.GetDataSize() == static_cast<int32_t>(size));
  FUZZ_CHECK(raro_fuzz::SnapshotEntries(dict) == expected);

  LookUp(dict, InKeyOrder(dict));
  Match(dict);
  raro_fuzz::CheckStore(dict);
  raro_fuzz::CheckTextRoundTrip(dict, raro_fuzz::TempPath("dict.txt"));
  return 0;
}
