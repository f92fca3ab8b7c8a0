// Reading a pack the way the game does, for list, extract and verify: the index records, the
// byte range of each resource in the data file, and its decoded bytes.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "pack/PackIndex.h"

struct PackIndexFile {
  std::string path;
  std::string bytes;  // the whole file
  PackIndexHeader header;
  std::vector<PackIndexEntry> entries;  // the records that lie wholly inside the file
};

// Reads the index at `path`. True with every record the head promises; also true, with the
// records that are there, when the file ends before the last one (then *error says so and
// entries.size() < header.entry_count). False (with *error) when the file cannot be read or is
// shorter than its 24-byte head.
bool LoadPackIndex(const std::string& path, PackIndexFile* index, std::string* error);

// An open data file and its size. Owns the stream.
struct PackDataFile {
  std::string path;
  std::ifstream stream;
  uint64_t size = 0;
};

// Opens the data file at `path`; false (with *error) when it is missing or cannot be read.
bool OpenPackData(const std::string& path, PackDataFile* data, std::string* error);

// The resource of `entry` as the game would read it: its stored bytes from the data file,
// expanded with lzo1x_decompress_safe unless raw. True with the bytes; false with *problem (one
// phrase, no entry number) when its range lies outside the data file, the read fails, or the
// stream does not expand to exactly its unpacked size. Allocates up to the unpacked size.
bool ReadResource(PackDataFile& data, const PackIndexEntry& entry, std::string* bytes,
                  std::string* problem);

// The replacement file the rebuild reads for entry i: root\CHS\prefix-%08Xh, "-un" added for a
// raw resource, composed as the library composes it and then spelled as this system's library
// build opens it (AsOpenedByLibrary).
std::string ReplacementFileName(const std::string& root, const std::string& prefix, uint32_t i,
                                uint32_t size_flags);

// "LZO" or "raw".
const char* ResourceKind(uint32_t size_flags);
