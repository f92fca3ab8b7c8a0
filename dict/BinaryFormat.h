// The dictionary's binary format: the load-ready form that LoadFromBINFileA reads. Nothing in the
// library writes it.
//
//   offset   bytes    content                 every integer little-endian, 32 bits
//   0        4        version, 1
//   4        4        entry count N
//   8        24 N     N records, in ascending key order
//   8 + 24N  the rest text area
//
//   record   0..3 eng   4..7 chi   8..11 remark      positions: offsets into the text area
//            12..15 eng_len   16..19 chi_len   20..23 remark_len
//
// Each text is followed by a NUL; the last one may run to the end of the text area, where the
// zero bytes behind it in the pool end it. The whole file holds at most 200,000,000 bytes.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kBINVersion = 1;
constexpr uint32_t kBINHeaderBytes = 8;
constexpr uint32_t kBINRecordBytes = 24;

// A stored record: texts in DictEntry's order (eng, chi, remark).
struct StoredRecord {
  uint32_t position[3];
  uint32_t length[3];
};

// Decodes record i of the `size` bytes of records at `records`. Returns false, with *record
// untouched, when the record does not lie wholly inside them.
bool DecodeStoredRecord(const uint8_t* records, size_t size, uint32_t i, StoredRecord* record);
