// The prefix matcher on any sequence of calls. The input is a little program: entries added,
// blank entries inserted, texts replaced (also by texts that lie in the dictionary's own pool),
// pieces of source text with buffer sizes, lookups, saves and reloads in both formats, loads from
// memory and releases. Every answer of MatchNextPrefix is held against a plain model of its
// contract; after every step the store must be whole and the cursor idle or inside the pool.
// Edits may move the pool but must not change what a match in progress sees; releases, and loads
// that release the pool, end it; a load refused before that leaves it where it stands.
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "raro_rev/VPHStringDict.h"
#include "fuzz/FuzzSupport.h"

namespace {

using raro_fuzz::ByteReader;

enum Op : uint8_t {
  kAdd,
  kInsertBlank,
  kSetEng,
  kSetChi,
  kSetRemark,
  kMatch,
  kMatchAlong,
  kMatchNull,
  kSaveAndLoad,
  kReload,
  kLoadFromMemory,
  kRelease,
  kSaveBinaryAndLoad,
  kLookUp,
  kOpCount
};

constexpr int kMaxSteps = 48;
constexpr size_t kMaxText = 24;

struct Program {
  ByteReader& reader;
  VPHStringDict& dict;
  raro_fuzz::MatcherModel& model;
  std::deque<std::string> texts;  // keeps the texts passed in alive for the length of a step
};

// A text argument: from the input, null, or a text already in the dictionary's pool.
const char* TextArgument(Program& program) {
  const uint8_t choice = program.reader.Byte();
  VPHStringDict& dict = program.dict;
  if (choice % 4 == 2) return nullptr;
  if (choice % 4 == 3 && dict.entries != nullptr && dict.count != 0) {
    const DictEntry& entry = dict.entries[program.reader.Byte() % dict.count];
    const char* texts[3] = {entry.eng, entry.chi, entry.remark};
    const uint32_t lengths[3] = {entry.eng_len, entry.chi_len, entry.remark_len};
    const int k = choice / 4 % 3;
    return texts[k] + std::min<uint32_t>(program.reader.Byte(), lengths[k]);
  }
  program.texts.push_back(program.reader.Text(kMaxText));
  return program.texts.back().c_str();
}

void CheckMatch(Program& program, const std::string& piece, uint32_t size) {
  std::vector<char> output(size == 0 ? 1 : size, 'Q');
  const int32_t result = program.dict.MatchNextPrefix(piece.c_str(), output.data(), size);
  std::string expected;
  FUZZ_CHECK(result == program.model.Match(piece, size, &expected));
  if (result == 0) {
    FUZZ_CHECK(std::all_of(output.begin(), output.end(), [](char c) { return c == 'Q'; }));
  } else {
    FUZZ_CHECK(memchr(output.data(), '\0', size) != nullptr);
    FUZZ_CHECK(expected == output.data());
  }
  program.model.CheckCursor(program.dict);
}

// A piece that goes on where the match stands, or begins some key, with spaces around it.
std::string PieceAlong(Program& program) {
  const size_t n = program.reader.Byte() % 8;
  const uint8_t spaces = program.reader.Byte();
  VPHStringDict& dict = program.dict;
  std::string from;
  if (*dict.cursor_key != '\0') {
    from = dict.cursor_key;
  } else if (dict.entries != nullptr && dict.count != 0) {
    from = dict.entries[program.reader.Byte() % dict.count].eng;
  }
  return std::string(spaces & 3, ' ') + from.substr(0, n) + std::string(spaces >> 6, ' ');
}

// The lookups on any key, also one that lies in the pool: what they find holds that key.
void LookUp(Program& program) {
  VPHStringDict& dict = program.dict;
  const char* key = TextArgument(program);
  const uint32_t id = program.reader.Word();
  DictEntry* found = dict.FindEntry(key);
  if (found != nullptr) {
    FUZZ_CHECK(found >= dict.entries && found < dict.entries + dict.count);
    FUZZ_CHECK(raro_fuzz::TrimmedKey(key) == found->eng);
  }
  const int32_t index = dict.FindEntryIndex(key);
  if (key == nullptr || dict.entries == nullptr) {
    FUZZ_CHECK(index == -1);
  } else {
    FUZZ_CHECK(index >= 0 && static_cast<uint32_t>(index) <= dict.count);
  }
  DictEntry* by_id = dict.FindEntryById(id);
  if (by_id != nullptr) {
    const uint8_t* eng = reinterpret_cast<const uint8_t*>(by_id->eng);
    FUZZ_CHECK((eng[0] | eng[1] << 8 | eng[2] << 16 | uint32_t{eng[3]} << 24) == id);
  }
}

// Whether a Set of `text` into entry `index` rewrites the old text in place, where it may change
// what the cursor reads.
bool SetsInPlace(const VPHStringDict& dict, uint32_t index, const char* text,
                 uint32_t DictEntry::*length) {
  if (dict.entries == nullptr || dict.count == 0) return false;
  const DictEntry& entry = dict.entries[std::min(index, dict.count - 1)];
  return strlen(text != nullptr ? text : "") < entry.*length;
}

void Step(Program& program, uint8_t op) {
  VPHStringDict& dict = program.dict;
  raro_fuzz::MatcherModel& model = program.model;
  bool in_place = false;
  bool ends_match = false;
  switch (op % kOpCount) {
    case kAdd: {
      const char* key = TextArgument(program);
      const char* chi = TextArgument(program);
      const char* remark = TextArgument(program);
      const std::string trimmed = key != nullptr ? raro_fuzz::TrimmedKey(key) : "";
      DictEntry* entry = dict.AddEntry(key, chi, remark);
      FUZZ_CHECK((key == nullptr) == (entry == nullptr));
      if (entry != nullptr) FUZZ_CHECK(trimmed == entry->eng);
      break;
    }
    case kInsertBlank:
      dict.InsertBlankEntry(program.reader.Byte());
      break;
    case kSetEng:
    case kSetChi:
    case kSetRemark: {
      const uint32_t index = program.reader.Byte();
      const char* text = TextArgument(program);
      if (op % kOpCount == kSetEng) {
        in_place = SetsInPlace(dict, index, text, &DictEntry::eng_len);
        dict.SetENGText(index, text);
      } else if (op % kOpCount == kSetChi) {
        in_place = SetsInPlace(dict, index, text, &DictEntry::chi_len);
        dict.SetCHIText(index, text);
      } else {
        in_place = SetsInPlace(dict, index, text, &DictEntry::remark_len);
        dict.SetRemarkText(index, text);
      }
      break;
    }
    case kMatch: {
      const std::string piece = program.reader.Text(16);
      CheckMatch(program, piece, program.reader.Byte() % 40);
      return;
    }
    case kMatchAlong: {
      const std::string piece = PieceAlong(program);
      CheckMatch(program, piece, program.reader.Byte() % 40);
      return;
    }
    case kMatchNull: {
      char output[8] = "Q";
      const bool null_piece = program.reader.Byte() % 2 == 0;
      FUZZ_CHECK(dict.MatchNextPrefix(null_piece ? nullptr : "a", null_piece ? output : nullptr,
                                      sizeof(output)) == 0);
      FUZZ_CHECK(dict.MatchNextPrefix("a", output, 0) == 0);
      FUZZ_CHECK(strcmp(output, "Q") == 0);
      model.CheckCursor(dict);  // bad arguments leave a sequence where it stands
      return;
    }
    case kSaveAndLoad: {
      const std::string file = raro_fuzz::TempPath("matcher.txt");
      raro_fuzz::RemoveFile(file);
      dict.SaveToTXTFileA(file.c_str());
      dict.LoadFromTXTFileA(file.c_str());
      ends_match = true;
      break;
    }
    case kReload:
      dict.ReloadTXTFile();
      ends_match = true;
      break;
    case kLoadFromMemory: {
      const std::string text = program.reader.Text(255);
      dict.LoadFromTXTBuffer(text.c_str());
      // An empty text is refused before the pool goes.
      ends_match = !raro_fuzz::CText(text).empty();
      break;
    }
    case kRelease:
      dict.Release();
      ends_match = true;
      break;
    case kSaveBinaryAndLoad: {
      const std::string file = raro_fuzz::TempPath("matcher.bin");
      raro_fuzz::WriteWholeFile(file, raro_fuzz::BinaryFile(raro_fuzz::SnapshotEntries(dict)));
      dict.LoadFromBINFileA(file.c_str());
      ends_match = true;
      break;
    }
    case kLookUp:
      LookUp(program);
      break;
  }
  raro_fuzz::CheckStore(dict);
  if (ends_match) FUZZ_CHECK(*dict.cursor_key == '\0');
  // An edit that moves the pool carries the match along unchanged; only a text rewritten in
  // place may change what it reads. Releasing loads and releases have ended it.
  if (in_place || ends_match) {
    model.TakeCursor(dict);
  } else {
    model.CheckCursor(dict);
  }
  model.TakeTable(dict);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader reader(data, size);
  VPHStringDict dict;
  raro_fuzz::MatcherModel model;
  Program program{reader, dict, model, {}};
  for (int step = 0; step < kMaxSteps && !reader.AtEnd(); ++step) {
    program.texts.clear();
    Step(program, reader.Byte());
  }
  raro_fuzz::CheckStore(dict);
  return 0;
}
