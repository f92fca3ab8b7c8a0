// What the fuzz targets share: a failed property that stops the run, a reader that takes the
// input apart, files in a folder of the process's own, the dictionary's store invariants, and a
// plain model of the prefix matcher to hold the real one against.
//
// Every target defines LLVMFuzzerTestOneInput. Built with libFuzzer it is driven by the fuzzer;
// built with any other compiler, replay_main.cpp runs it over saved inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "raro_rev/VPHStringDict.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace raro_fuzz {

// Prints the property that failed and where, then aborts: libFuzzer saves the input as a crash,
// the replay driver dies with the file's name on its last line.
[[noreturn]] void Fail(const char* file, int line, const char* what);

#define FUZZ_CHECK(condition)                                            \
  do {                                                                   \
    if (!(condition)) ::raro_fuzz::Fail(__FILE__, __LINE__, #condition); \
  } while (0)

// Takes the input apart front to back. Past the end every read gives 0 or an empty text, so a
// target never has to test for the end before it reads.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool AtEnd() const { return at_ >= size_; }
  uint8_t Byte();
  // Four bytes, least significant first.
  uint32_t Word();
  // A length byte, taken modulo max_length + 1, then that many bytes (fewer at the end). The
  // text may hold NUL bytes; whoever passes it on as a C string passes what stands before them.
  std::string Text(size_t max_length);
  // Everything not read yet.
  std::string Rest();

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// `text` up to its first NUL: what a C string made of it holds.
std::string CText(const std::string& text);
// CText(text) without the spaces (0x20) around it: the key that the lookups search for.
std::string TrimmedKey(const std::string& text);

// A fresh folder under the system's temporary folder ($TMPDIR or /tmp; TEMP on Windows), made on
// first use and removed when the process exits.
const std::string& TempFolder();
// `name` inside TempFolder().
std::string TempPath(const std::string& name);
// Replaces the file with `bytes`; aborts when that fails (the harness, not the code under test).
void WriteWholeFile(const std::string& path, const std::string& bytes);
// The whole file into *bytes; false when it cannot be opened.
bool ReadWholeFile(const std::string& path, std::string* bytes);
void RemoveFile(const std::string& path);
// Points standard input at /dev/null and, when `quiet`, standard output too: the rebuild prints
// a line per entry, and its PAUSE reads a key.
void DetachConsole(bool quiet);

// Checks what every operation of the dictionary must leave behind, whatever it was given:
// counters within their capacities, and for every entry three texts that lie inside the pool
// block (or are the shared empty text) with a NUL at text + length; the match cursor idle or
// inside the pool. Aborts on the first broken one.
void CheckStore(const VPHStringDict& dict);

// The texts of entry i as stored: `length` bytes from each pointer.
struct EntryTexts {
  std::string eng;
  std::string chi;
  std::string remark;
  bool operator==(const EntryTexts& other) const {
    return eng == other.eng && chi == other.chi && remark == other.remark;
  }
};
// Every entry below count; none without a table.
std::vector<EntryTexts> SnapshotEntries(const VPHStringDict& dict);

// Saves `dict` into the fresh file `path` and loads that file into a new dictionary. The save
// must report the bytes it wrote and change nothing; where no text holds a keyword (nor a NUL,
// which ends the text of a file) the new dictionary, and a reload of it, hold the same entries.
void CheckTextRoundTrip(VPHStringDict& dict, const std::string& path);

// The binary file that holds `entries` in their order, each text followed by a NUL.
std::string BinaryFile(const std::vector<EntryTexts>& entries);

// The prefix matcher as its contract states it, over the keys and translations of a table (each
// read up to its NUL) and a cursor of its own.
class MatcherModel {
 public:
  // Takes the dictionary's table as it stands now (keys and translations up to their NULs).
  void TakeTable(const VPHStringDict& dict);
  // Takes the real cursor as it stands now: idle, or the rest of a key and of a translation.
  void TakeCursor(const VPHStringDict& dict);
  // One call of MatchNextPrefix(piece, output, size) with a non-null piece and output: the
  // result, and in *output the text written (untouched for 0).
  int32_t Match(const std::string& piece, uint32_t size, std::string* output);
  // Aborts unless the real cursor is where the model's is.
  void CheckCursor(const VPHStringDict& dict) const;

 private:
  bool Search(const std::string& key, uint32_t* index) const;

  std::vector<std::string> keys_;
  std::vector<std::string> texts_;
  bool active_ = false;
  std::string key_rest_;
  std::string text_rest_;
};

}  // namespace raro_fuzz
