// Loading the binary format: five region reads, then every stored position checked and made a
// pointer into the pool.
#include <cstring>
#include <new>

#include "dict/BinaryFormat.h"
#include "dict/DictLoad.h"
#include "raro_rev/VPHStringDict.h"
#include "fileio/Coding.h"
#include "fileio/FileRegion.h"
#include "platform/System.h"  // AdviseLargeBlock: a memory hint, no file of fileio/'s

namespace {

// True when the text at `position` of `length` bytes lies inside the text area of `text_bytes`
// bytes at the start of `pool` and is followed by a NUL; the pool's zero fill behind the text
// area counts.
bool TextFits(const char* pool, uint32_t text_bytes, uint32_t position, uint32_t length) {
  const uint64_t end = static_cast<uint64_t>(position) + length;
  return end <= text_bytes && pool[end] == '\0';
}

bool ReadWord(const char* path, uint32_t offset, uint32_t* word) {
  uint8_t bytes[4];
  if (ReadFileRegion(path, bytes, offset, 0, sizeof(bytes)) != sizeof(bytes)) return false;
  *word = DecodeFixed32(bytes);
  return true;
}

// Reads the file named by dict.path into a dictionary that ClearContent has emptied. False on
// any failure, with whatever blocks it made left for the caller to clear.
bool LoadBinary(VPHStringDict& dict) {
  uint32_t version = 0;
  uint32_t n = 0;
  if (!ReadWord(dict.path, 0, &version) || version != kBINVersion) return false;
  if (!ReadWord(dict.path, 4, &n)) return false;
  const uint32_t size = ReadFileRegion(dict.path, nullptr, 0, 0, 0);
  if (size == 0 || size == kFileRegionFailed || size > kMaxDictFileBytes) return false;
  // Also refuses every count whose 24 N overflows 32 bits.
  const uint64_t records_bytes = static_cast<uint64_t>(kBINRecordBytes) * n;
  if (kBINHeaderBytes + records_bytes > size) return false;
  const uint32_t records_size = static_cast<uint32_t>(records_bytes);
  const uint32_t text_bytes = size - kBINHeaderBytes - records_size;

  // The records are read into the table's own block and converted there.
  const size_t table_bytes = static_cast<size_t>(n) * sizeof(DictEntry);
  DictEntry* table = static_cast<DictEntry*>(::operator new(table_bytes, std::nothrow));
  if (table == nullptr) return false;
  memset(table, 0, table_bytes);
  dict.table_block = table;
  dict.entries = table;
  dict.table_capacity = n;
  if (records_size != 0 &&
      ReadFileRegion(dict.path, table, kBINHeaderBytes, 0, records_size) != records_size) {
    return false;
  }

  char* pool = static_cast<char*>(::operator new(static_cast<size_t>(size) + 4, std::nothrow));
  if (pool == nullptr) return false;
  AdviseLargeBlock(pool, static_cast<size_t>(size) + 4);
  memset(pool, 0, static_cast<size_t>(size) + 4);
  dict.pool = pool;
  if (text_bytes != 0 &&
      ReadFileRegion(dict.path, pool, kBINHeaderBytes + records_size, 0, text_bytes) !=
          text_bytes) {
    return false;
  }

  // A DictEntry is at least as long as a stored record, so converting from the last record to
  // the first never overwrites a record that is still to be decoded.
  const uint8_t* raw = reinterpret_cast<const uint8_t*>(table);
  for (uint32_t i = n; i-- > 0;) {
    StoredRecord record;
    if (!DecodeStoredRecord(raw, records_size, i, &record)) return false;
    for (int k = 0; k < 3; ++k) {
      if (!TextFits(pool, text_bytes, record.position[k], record.length[k])) return false;
    }
    DictEntry& entry = table[i];
    entry.eng = pool + record.position[0];
    entry.chi = pool + record.position[1];
    entry.remark = pool + record.position[2];
    entry.eng_len = record.length[0];
    entry.chi_len = record.length[1];
    entry.remark_len = record.length[2];
  }

  dict.count = n;
  dict.pool_capacity = size;
  dict.pool_used = size;
  dict.data_size = static_cast<int32_t>(size);
  return true;
}

}  // namespace

bool DecodeStoredRecord(const uint8_t* records, size_t size, uint32_t i, StoredRecord* record) {
  const uint64_t at = static_cast<uint64_t>(i) * kBINRecordBytes;
  if (at + kBINRecordBytes > size) return false;
  const uint8_t* p = records + at;
  for (int k = 0; k < 3; ++k) {
    record->position[k] = DecodeFixed32(p + 4 * k);
    record->length[k] = DecodeFixed32(p + 12 + 4 * k);
  }
  return true;
}

int32_t VPHStringDict::LoadFromBINFileA(const char* name) {
  if (!BeginFileLoad(*this, name)) return 0;
  // The old content goes before the file is opened, whatever the file turns out to hold.
  ClearContent(*this);
  if (!LoadBinary(*this)) {
    ClearContent(*this);
    return 0;
  }
  return static_cast<int32_t>(count);
}
