// Loading and checking dictionaries for the dict commands.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "raro_rev/VPHStringDict.h"
#include "dict/TextLoadObserver.h"

enum class DictFormat { kText, kBinary };

// "text" or "binary".
const char* DictFormatName(DictFormat format);

// The name to hand the library for `path`: the absolute path, which its loaders use as it
// stands, in the bytes of LibraryPath. False (with *error) when the ANSI code page cannot hold
// it or it would not fit their 260-byte path field.
bool LibraryDictName(const std::string& path, std::string* name, std::string* error);

// Whether `path` can be a dictionary at all: a regular file the library can be given by name,
// neither empty nor larger than a load accepts. True with its *size (and, when `name` is not
// null, *name as LibraryDictName gives it); false with *error naming the file.
bool DictFileFits(const std::string& path, uint64_t* size, std::string* error,
                  std::string* name = nullptr);

// The line for a dictionary command that runs out of memory on the file `path` of `size` bytes:
// "out of memory reading 'F' (N bytes); ...what to do".
std::string OutOfMemoryReading(const std::string& path, uint64_t size);

// Reads the file `path` from its start in blocks of at most 1 MiB and gives each to `take`, so
// that a check of its bytes holds no copy of the file: the bytes its size says, as ReadCappedFile
// takes them. True after the last block; false with *error naming the file when it cannot be
// opened, a read fails or it ends before its size.
bool ReadFileInBlocks(const std::string& path, const std::function<void(std::string_view)>& take,
                      std::string* error);

// Loads `path` into `dict`, as binary when the file begins with the version word 1 and as text
// otherwise. True with *format; false with *error naming the file and what is wrong with it.
// An empty dictionary loads: a binary one with count 0, and a text one as a save of an empty
// table writes it (a header line and the trailer, no block). `observer`, when not null, is told
// what the load of a text file does.
bool LoadDict(const std::string& path, VPHStringDict* dict, DictFormat* format,
              std::string* error, TextLoadObserver* observer = nullptr);

// What one pass over a text file that does not load tells, read in blocks.
struct TextFileSurvey {
  uint64_t size = 0;
  bool measured = false;   // the loader had the file's text and counted its markers:
  size_t markers = 0;      // the CR LF block markers in front of the first NUL
  bool utf16 = false;      // it begins with a UTF-16 byte order mark
  bool nul = false;        // it holds a NUL byte
  bool has_marker = false; // a CR LF block marker stands in front of the first NUL
  bool lf_marker = false;  // "\ndurmo_res_No." stands in it somewhere
  bool only_trailer = true;  // every "durmo_res_" in front of the first NUL begins the trailer
  bool trailer = false;      // and there is one
  bool stopped = false;      // the loader stopped at a block that lacks a keyword:
  uint32_t stop_block = 0;   // that block, counted from 0,
  TextKeyword stop_missing = TextKeyword::kMarker;  // the keyword it lacks,
  size_t stop_from = 0;      // and where the search for it began
  size_t blocks = 0;   // the blocks the loader would cut from it
  bool loads = false;  // it holds no NUL and the loader would cut every block whole
};

// Reads `path` in blocks into *survey. False with *error ("cannot read 'F': ...") when it cannot
// be read.
bool SurveyTextFile(const std::string& path, TextFileSurvey* survey, std::string* error);

// True when the surveyed file holds no keyword of the text format, not even without its line
// end, but its trailer: what a save of an empty dictionary writes.
bool IsEmptyTextDict(const TextFileSurvey& survey);

// Why the surveyed text file `path` does not load, in one line that names the file: UTF-16, LF
// line ends, no block marker, or the first block that lacks a keyword.
std::string TextLoadFailure(const std::string& path, const TextFileSurvey& survey);

// The text of an entry field: empty for a null pointer, else the bytes up to the NUL.
std::string EntryText(const char* text);

// The same text in place, for a call that takes a C string: "" for a null pointer, else `text`.
inline const char* EntryChars(const char* text) { return text == nullptr ? "" : text; }

// True when `a` and `b` hold the same entries in the same order, every text and length equal;
// false with *difference saying where they first part.
bool SameEntries(const VPHStringDict& a, const VPHStringDict& b, std::string* difference);
