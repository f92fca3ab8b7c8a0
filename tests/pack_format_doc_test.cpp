// docs/pack-format.md shows the sample pack's index byte by byte, before and after a rebuild.
// These tests read its marked examples and hold them against the real files, so that the
// document says what the files hold.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "raro_rev/CompressCHS.h"
#include "pack/PackIndex.h"
#include "tests/PackFixture.h"
#include "tests/TestSupport.h"

namespace {

using raro_test::ReadBytes;

const std::string kSource = RARO_SOURCE_DIR;
const std::string kExamples = kSource + "/examples";

// One line of a dump: the bytes at `offset` and what the document calls them.
struct DumpLine {
  uint32_t offset = 0;
  std::string bytes;
  std::vector<std::string> words;  // what follows the bytes: field, its word, the rest
};

// One row of the table of decoded records.
struct DecodedRecord {
  uint32_t record = 0;
  std::string kind, flags, unpacked, offset, stored, file;
};

struct Example {
  std::vector<DumpLine> dump;
  std::vector<DecodedRecord> records;
};

bool IsDecimal(const std::string& token) {
  return !token.empty() && token.find_first_not_of("0123456789") == std::string::npos;
}

bool IsHexByte(const std::string& token) {
  return token.size() == 2 && token.find_first_not_of("0123456789ABCDEF") == std::string::npos;
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> cells;
  std::stringstream stream(line);
  for (std::string cell; std::getline(stream, cell, separator);) {
    size_t begin = cell.find_first_not_of(" `"), end = cell.find_last_not_of(" `");
    cells.push_back(begin == std::string::npos ? "" : cell.substr(begin, end - begin + 1));
  }
  return cells;
}

// The dump and the table that follow the line "<!-- checked: NAME -->" of the document.
Example ReadExample(const std::string& document, const std::string& name) {
  Example example;
  size_t marker = document.find("<!-- checked: " + name + " -->\n");
  if (marker == std::string::npos) return example;
  std::istringstream lines(document.substr(marker));
  std::string line;
  std::getline(lines, line);                          // the marker
  while (std::getline(lines, line) && line != "```") {}  // the dump's opening fence
  std::getline(lines, line);                          // its column heads
  while (std::getline(lines, line) && line != "```") {
    std::istringstream tokens(line);
    std::string token;
    tokens >> token;
    if (IsDecimal(token)) {
      example.dump.emplace_back();
      example.dump.back().offset = static_cast<uint32_t>(std::stoul(token));
      tokens >> token;
      for (; tokens && IsHexByte(token); tokens >> token) {
        example.dump.back().bytes += static_cast<char>(std::stoul(token, nullptr, 16));
      }
      if (!tokens) continue;
    }
    // The rest of the line, or a line of its own that goes on from the one above.
    if (example.dump.empty()) continue;
    for (; tokens; tokens >> token) example.dump.back().words.push_back(token);
  }
  // The table below the dump: its rows of figures, up to the first line that is not a row.
  while (std::getline(lines, line) && line.empty()) {}
  for (; lines && !line.empty() && line[0] == '|'; std::getline(lines, line)) {
    std::vector<std::string> cells = Split(line, '|');
    if (cells.size() != 8 || !IsDecimal(cells[1])) continue;
    example.records.push_back({static_cast<uint32_t>(std::stoul(cells[1])), cells[2], cells[3],
                               cells[4], cells[5], cells[6], cells[7]});
  }
  return example;
}

std::string Hex32(uint32_t word) {
  char text[16];
  snprintf(text, sizeof(text), "0x%08X", word);
  return text;
}

// The name the document gives the field at `offset`, a line of `size` bytes; "" where no field
// starts.
std::string FieldAt(uint32_t offset, size_t size) {
  if (offset == 0 && size == 20) return "opaque";
  if (offset == kPackEntryCountOffset && size == 4) return "entry_count";
  static const char* const kFields[] = {"name_a", "name_b", "size_flags", "place_hi", "place_lo"};
  if (offset < kPackHeaderSize || size != 4 || (offset - kPackHeaderSize) % 4 != 0) return "";
  return kFields[(offset - kPackHeaderSize) % kPackEntrySize / 4];
}

// Every byte of the dump is the index's, named as its field, with its word in hexadecimal.
void ExpectDumpMatches(const Example& example, const std::string& index) {
  ASSERT_FALSE(example.dump.empty());
  for (const DumpLine& line : example.dump) {
    SCOPED_TRACE("dump line at offset " + std::to_string(line.offset));
    ASSERT_FALSE(line.bytes.empty());
    EXPECT_EQ(index.substr(line.offset, line.bytes.size()), line.bytes);
    ASSERT_FALSE(line.words.empty());
    EXPECT_EQ(line.words[0], FieldAt(line.offset, line.bytes.size()));
    if (line.bytes.size() == 4) {
      ASSERT_GE(line.words.size(), 2u);
      EXPECT_EQ(line.words[1], Hex32(DecodeFixed32(
                                   reinterpret_cast<const uint8_t*>(line.bytes.data()))));
    }
  }
}

// Every row's figures are what the library decodes from the index's record, and the record's
// bytes lie in the data file: an LZO stream that expands to exactly the unpacked size, and,
// when `from_replacements`, the replacement file the table names, byte for byte.
void ExpectRecordsMatch(const Example& example, const std::string& index, const std::string& data,
                        bool from_replacements) {
  ASSERT_FALSE(example.records.empty());
  std::vector<PackIndexEntry> entries = raro_test::ParseIndex(index);
  for (const DecodedRecord& row : example.records) {
    SCOPED_TRACE("table row of record " + std::to_string(row.record));
    ASSERT_LT(row.record, entries.size());
    const PackIndexEntry& entry = entries[row.record];
    const bool raw = IsRawResource(entry.size_flags);
    EXPECT_EQ(row.kind, raw ? "raw" : "LZO");
    EXPECT_EQ(row.flags, std::to_string(FlagBits(entry.size_flags)));
    EXPECT_EQ(row.unpacked, std::to_string(UnpackedSize(entry.size_flags)));
    EXPECT_EQ(row.offset, std::to_string(DataOffset(entry)));
    EXPECT_EQ(row.stored, std::to_string(StoredSize(entry)));
    char name[64];
    ASSERT_TRUE(ComposeReplacementName(name, sizeof(name), "examples", "ui", row.record,
                                       entry.size_flags));
    EXPECT_EQ(std::string("examples\\CHS\\") + row.file, name);

    ASSERT_LE(DataOffset(entry) + StoredSize(entry), data.size());
    std::string stored = data.substr(static_cast<size_t>(DataOffset(entry)), StoredSize(entry));
    std::string resource =
        raw ? stored : raro_test::Decompress(stored, UnpackedSize(entry.size_flags));
    EXPECT_NE(resource.substr(0, 1), "!") << resource;
    if (from_replacements) {
      EXPECT_EQ(resource, ReadBytes(kExamples + "/CHS/" + row.file));
    }
  }
}

std::string Document() { return ReadBytes(kSource + "/docs/pack-format.md"); }

TEST(PackFormatDocument, ShowsTheSamplePackAsItsFilesHoldIt) {
  Example example = ReadExample(Document(), "examples/ui.idx");
  const std::string index = ReadBytes(kExamples + "/ui.idx");
  ExpectDumpMatches(example, index);
  ExpectRecordsMatch(example, index, ReadBytes(kExamples + "/ui.dat"), false);
}

TEST(PackFormatDocument, ShowsTheRecordsARebuildOfTheSamplePackWrites) {
  raro_test::TempDir dir;
  std::filesystem::copy_file(kExamples + "/ui.dat", dir.Path("ui.dat"));
  {
    raro_test::StdoutCapture capture;  // the entry numbers
    _0195_Compress_CHS_02((kExamples + "/ui.idx").c_str(), dir.Path("ui.dat").c_str(), "ui",
                          kExamples.c_str(), dir.Path("ui.idx").c_str(),
                          dir.Path("ui.dat").c_str(), nullptr);
    capture.Finish();
  }
  Example example = ReadExample(Document(), "examples/ui.idx rebuilt");
  const std::string index = ReadBytes(dir.Path("ui.idx"));
  ExpectDumpMatches(example, index);
  ExpectRecordsMatch(example, index, ReadBytes(dir.Path("ui.dat")), true);
}

}  // namespace
