/*
 * Reads and writes fixed-size records behind the header of an in-memory pack index, and builds
 * replacement file paths. Record calls share one bounds check and return false before touching
 * anything. The header's entry count is passed on as read; PackIndexHoldsEntries tells whether the
 * buffer has room for it.
 */
#include "pack/PackIndex.h"

#include <cstdio>
#include <cstring>

namespace {

// Byte position of record k, or 0 when the record does not lie wholly inside `size` bytes.
size_t EntryPosition(size_t size, uint32_t k) {
  // Widened before multiplying, so a large k cannot wrap round to a position inside the buffer.
  uint64_t position = kPackHeaderSize + static_cast<uint64_t>(k) * kPackEntrySize;
  // Zero can mean failure because the header occupies the start.
  return position + kPackEntrySize <= size ? static_cast<size_t>(position) : 0;
}

}  // namespace

bool ReadPackIndexHeader(const uint8_t* index, size_t size, PackIndexHeader* header) {
  if (size < kPackHeaderSize) return false;
  memcpy(header->opaque, index, sizeof(header->opaque));
  header->entry_count = DecodeFixed32(index + kPackEntryCountOffset);
  return true;
}

bool PackIndexHoldsEntries(size_t size, uint32_t entry_count) {
  return kPackHeaderSize + static_cast<uint64_t>(entry_count) * kPackEntrySize <= size;
}

bool ReadPackIndexEntry(const uint8_t* index, size_t size, uint32_t k, PackIndexEntry* entry) {
  size_t position = EntryPosition(size, k);
  if (position == 0) return false;
  const uint8_t* p = index + position;
  entry->name_a = DecodeFixed32(p);
  entry->name_b = DecodeFixed32(p + 4);
  entry->size_flags = DecodeFixed32(p + 8);
  entry->place_hi = DecodeFixed32(p + 12);
  entry->place_lo = DecodeFixed32(p + 16);
  return true;
}

bool WritePackIndexEntry(uint8_t* index, size_t size, uint32_t k, const PackIndexEntry& entry) {
  size_t position = EntryPosition(size, k);
  if (position == 0) return false;
  uint8_t* p = index + position;
  EncodeFixed32(p, entry.name_a);
  EncodeFixed32(p + 4, entry.name_b);
  EncodeFixed32(p + 8, entry.size_flags);
  EncodeFixed32(p + 12, entry.place_hi);
  EncodeFixed32(p + 16, entry.place_lo);
  return true;
}

bool ComposeReplacementName(char* out, size_t size, const char* root, const char* prefix,
                            uint32_t i, uint32_t size_flags) {
  // For i = 26 the name ends in -0000001Ah, or -0000001Ah-un for a raw resource.
  int length = snprintf(out, size, IsRawResource(size_flags) ? "%s\\CHS\\%s-%08Xh-un"
                                                               : "%s\\CHS\\%s-%08Xh",
                        root, prefix, i);
  // The length excludes the NUL, so one equal to size was cut short: 40 characters need size 41.
  return length >= 0 && static_cast<size_t>(length) < size;
}
