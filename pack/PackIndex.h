// The pack index and data layout.
//
// A pack is two files. The index is a 24-byte head followed by `entry_count` records of 20 bytes,
// record k at byte 24 + 20 k; bytes behind the last record are carried through untouched. All
// words are little-endian unsigned 32-bit.
//
//   head    0..19  not interpreted          record  0..3   name_a      (opaque)
//           20..23 entry_count                      4..7   name_b      (opaque)
//                                                   8..11  size_flags  unpacked size << 2 | flags
//                                                   12..15 place_hi
//                                                   16..19 place_lo
//
// The place word P = place_hi * 2^32 + place_lo = (data offset << 30) | stored size. An unpacked
// size of 0 marks a resource stored raw; any other resource is one LZO1X stream (end marker
// included) that expands to exactly the unpacked size. The data file holds the resources back to
// back at their offsets, with no headers or alignment. docs/pack-format.md describes the whole
// layout, its limits and the replacement-file names, with the sample pack decoded byte by byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fileio/Coding.h"

constexpr uint32_t kPackHeaderSize = 24;
constexpr uint32_t kPackEntrySize = 20;
constexpr uint32_t kPackEntryCountOffset = 20;
// Unpacked and stored sizes are 30-bit fields.
constexpr uint32_t kMaxResourceSize = 0x3FFFFFFF;

struct PackIndexHeader {
  uint8_t opaque[20];
  uint32_t entry_count;
};

struct PackIndexEntry {
  uint32_t name_a;
  uint32_t name_b;
  uint32_t size_flags;
  uint32_t place_hi;
  uint32_t place_lo;
};

// Reads the head of an index of `size` bytes; false when the index is shorter than its head.
bool ReadPackIndexHeader(const uint8_t* index, size_t size, PackIndexHeader* header);

// True when an index of `size` bytes holds all `entry_count` records its head promises.
bool PackIndexHoldsEntries(size_t size, uint32_t entry_count);

// Record k of an index of `size` bytes; false (and *entry untouched) when it lies outside.
bool ReadPackIndexEntry(const uint8_t* index, size_t size, uint32_t k, PackIndexEntry* entry);

// Overwrites record k; false (and nothing written) when it lies outside the index.
bool WritePackIndexEntry(uint8_t* index, size_t size, uint32_t k, const PackIndexEntry& entry);

inline bool IsRawResource(uint32_t size_flags) { return (size_flags & 0xFFFFFFFCu) == 0; }
inline uint32_t UnpackedSize(uint32_t size_flags) { return size_flags >> 2; }
inline uint32_t FlagBits(uint32_t size_flags) { return size_flags & 3u; }

inline uint32_t StoredSize(const PackIndexEntry& entry) { return entry.place_lo & 0x3FFFFFFFu; }

// The data offset has room for 34 bits in the place word.
inline uint64_t DataOffset(const PackIndexEntry& entry) {
  return static_cast<uint64_t>(entry.place_hi) << 2 | entry.place_lo >> 30;
}

// Writes the replacement-file name of entry i (its 0-based position in the index) into `out`:
// "root\CHS\prefix-%08Xh" for a compressed resource, with "-un" added for a raw one. Returns
// false, with `out` cut short, when the name and its NUL do not fit `size` bytes.
bool ComposeReplacementName(char* out, size_t size, const char* root, const char* prefix,
                            uint32_t i, uint32_t size_flags);

// Sets the place word for a resource of `stored_size` bytes (at most kMaxResourceSize) at `offset`
// (34 bits, split over the two words).
inline void SetPlace(PackIndexEntry* entry, uint64_t offset, uint32_t stored_size) {
  entry->place_hi = static_cast<uint32_t>(offset >> 2);
  entry->place_lo = static_cast<uint32_t>((offset & 3u) << 30) | stored_size;
}
