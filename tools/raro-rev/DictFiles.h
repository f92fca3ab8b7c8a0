// Loading and checking dictionaries for the dict commands.
#pragma once

#include <cstdint>
#include <string>

#include "dict/VPHStringDict.h"

enum class DictFormat { kText, kBinary };

// "text" or "binary".
const char* DictFormatName(DictFormat format);

// The name to hand the library for `path`: the absolute path, which its loaders use as it
// stands, in the bytes of LibraryPath. False (with *error) when the ANSI code page cannot hold
// it or it would not fit their 260-byte path field.
bool LibraryDictName(const std::string& path, std::string* name, std::string* error);

// Loads `path` into `dict`, as binary when the file begins with the version word 1 and as text
// otherwise. True with *format; false with *error naming the file and what is wrong with it.
// An empty binary dictionary (count 0) loads.
bool LoadDict(const std::string& path, VPHStringDict* dict, DictFormat* format,
              std::string* error);

// The text of an entry field: empty for a null pointer, else the bytes up to the NUL.
std::string EntryText(const char* text);

// True when `a` and `b` hold the same entries in the same order, every text and length equal;
// false with *difference saying where they first part.
bool SameEntries(const VPHStringDict& a, const VPHStringDict& b, std::string* difference);

// Saves `dict` as text to `path`, which must not exist yet (its folders are created): writes a
// temporary file beside it, loads that back and compares the entries, and only then gives it its
// name. False (with *error, no file left behind) when `path` exists, the save fails or the
// entries do not survive the text format.
bool SaveDictAsNewText(VPHStringDict& dict, const std::string& path, std::string* error);
