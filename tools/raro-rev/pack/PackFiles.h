// Reading a pack the way the game does, for list, extract and verify: the index records, the
// byte range of each resource in the data file, and its decoded bytes.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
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

// Every LZO1X instruction that takes k bytes of a stream writes at most 255 k bytes: a literal
// run copies at most its own bytes; a match is 2 to 33 bytes long from its opcode, and each zero
// byte of a length field that runs on adds 255 to that, so a match of z such bytes plus opcode,
// last length byte and two distance bytes (k = z + 4) writes at most 2 + 31 + 255 z + 255 bytes,
// less than 255 k; the end marker writes nothing. So s stored bytes never expand to more than
// 255 s, and a record that claims more is damaged, whatever its stream holds.
constexpr uint64_t kMaxLzoExpansion = 255;

// The bytes of one resource. Owns them.
struct Resource {
  std::unique_ptr<char[]> bytes;
  size_t size = 0;
  std::string_view view() const { return {bytes.get(), size}; }
};

// The resource of `entry` as the game would read it: its stored bytes from the data file,
// expanded with lzo1x_decompress_safe unless raw. True with the bytes; false with *problem (one
// phrase, no entry number) when its range lies outside the data file, the read fails, its
// unpacked size is more than its stored bytes can expand to, or the stream does not expand to
// exactly its unpacked size. Memory follows the bytes really read and written, never the
// record's unpacked size alone: the output buffer starts small and grows while the stream runs
// on.
bool ReadResource(PackDataFile& data, const PackIndexEntry& entry, Resource* resource,
                  std::string* problem);

// The number of bytes of a data file of `data_size` bytes that no record's range covers (ranges
// clipped to the file).
uint64_t UnreferencedBytes(const std::vector<PackIndexEntry>& entries, uint64_t data_size);

// Pairs (earlier, later) of records whose byte ranges overlap without being the same range, each
// later record once, paired with the record that reaches furthest before it; ranges sorted by
// offset and looked at in one pass. A rebuild never makes such a pair (records that share bytes
// share all of them), so one means that new bytes were written over a record's resource.
std::vector<std::pair<uint32_t, uint32_t>> OverlappingRecords(
    const std::vector<PackIndexEntry>& entries);

// The replacement file the rebuild reads for entry i: root\CHS\prefix-%08Xh, "-un" added for a
// raw resource, composed as the library composes it and then spelled as this system's library
// build opens it (AsOpenedByLibrary).
std::string ReplacementFileName(const std::string& root, const std::string& prefix, uint32_t i,
                                uint32_t size_flags);

// "LZO" or "raw".
const char* ResourceKind(uint32_t size_flags);
