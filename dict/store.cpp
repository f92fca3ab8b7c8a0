// The dictionary's storage: construction, release, and the growth of the text pool and the table.
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "raro_rev/VPHStringDict.h"

const char kSharedEmptyText[4] = {0, 0, 0, 0};

namespace {

constexpr uint32_t kStartingBlockBytes = 16;
constexpr uint32_t kTableGrowthRecords = 10000;

bool PointsInto(const char* p, const char* block, uint64_t block_bytes) {
  if (p == nullptr || block == nullptr) return false;
  uintptr_t at = reinterpret_cast<uintptr_t>(p);
  uintptr_t start = reinterpret_cast<uintptr_t>(block);
  return at >= start && at - start < block_bytes;
}

// Rebases `p` from the old pool block to the new one; pointers elsewhere are left alone.
template <typename Char>
void MoveWithPool(Char*& p, const char* old_block, uint64_t old_bytes, char* new_block) {
  if (PointsInto(p, old_block, old_bytes)) p = new_block + (p - old_block);
}

}  // namespace

VPHStringDict::VPHStringDict()
    : pool(nullptr),
      data_size(0),
      table_block(nullptr),
      pool_capacity(0),
      pool_used(0),
      table_capacity(0),
      cursor_key(kSharedEmptyText),
      cursor_text(kSharedEmptyText),
      count(0),
      entries(nullptr) {
  std::memset(path, 0, sizeof(path));
  // A block that cannot be had stays null: the first edit then starts a fresh store.
  pool = static_cast<char*>(::operator new(kStartingBlockBytes, std::nothrow));
  if (pool != nullptr) std::memset(pool, 0, kStartingBlockBytes);
  table_block = static_cast<DictEntry*>(::operator new(kStartingBlockBytes, std::nothrow));
  if (table_block != nullptr) std::memset(table_block, 0, kStartingBlockBytes);
}

VPHStringDict::~VPHStringDict() { Release(); }

void VPHStringDict::Release() {
  if (pool != nullptr) {
    ::operator delete(pool);
    pool = nullptr;
  }
  if (table_block != nullptr) {
    ::operator delete(table_block);
    table_block = nullptr;
    entries = nullptr;
  }
  // The cursor may point into the pool just freed.
  MakeCursorIdle();
}

int32_t VPHStringDict::GetDataSize() { return data_size; }

void VPHStringDict::GrowPool(uint32_t new_capacity) {
  // The block is 4 bytes longer than the capacity; that length must fit the allocator's size.
  if (new_capacity > std::numeric_limits<uint32_t>::max() - 4) throw std::bad_alloc();
  const size_t new_bytes = static_cast<size_t>(new_capacity) + 4;
  char* block = static_cast<char*>(::operator new(new_bytes));
  std::memset(block, 0, new_bytes);

  // A released store has no block to carry over.
  const uint64_t old_bytes = pool != nullptr ? static_cast<uint64_t>(pool_capacity) + 4 : 0;
  if (old_bytes != 0) {
    std::memcpy(block, pool, static_cast<size_t>(old_bytes < new_bytes ? old_bytes : new_bytes));
  }
  if (entries != nullptr) {
    for (uint32_t i = 0; i < count; ++i) {
      MoveWithPool(entries[i].eng, pool, old_bytes, block);
      MoveWithPool(entries[i].chi, pool, old_bytes, block);
      MoveWithPool(entries[i].remark, pool, old_bytes, block);
    }
  }
  // A match in progress goes on in the new block.
  MoveWithPool(cursor_key, pool, old_bytes, block);
  MoveWithPool(cursor_text, pool, old_bytes, block);

  // Appending goes on at the old capacity; a released store's stale capacity is no content.
  pool_used = pool != nullptr ? pool_capacity : 0;
  ::operator delete(pool);
  pool = block;
  pool_capacity = new_capacity;
}

void VPHStringDict::GrowTable() {
  const uint64_t records = static_cast<uint64_t>(table_capacity) + kTableGrowthRecords;
  const uint64_t bytes = records * sizeof(DictEntry);
  if (records > std::numeric_limits<uint32_t>::max() ||
      bytes > std::numeric_limits<size_t>::max()) {
    throw std::bad_alloc();
  }
  DictEntry* block = static_cast<DictEntry*>(::operator new(static_cast<size_t>(bytes)));
  std::memset(block, 0, static_cast<size_t>(bytes));
  if (table_block != nullptr && count != 0) {
    std::memcpy(block, table_block, static_cast<size_t>(count) * sizeof(DictEntry));
  }
  entries = block;
  ::operator delete(table_block);
  table_block = block;
  table_capacity = static_cast<uint32_t>(records);
}

void VPHStringDict::MakeCursorIdle() {
  cursor_key = kSharedEmptyText;
  cursor_text = kSharedEmptyText;
}
