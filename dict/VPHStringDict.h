// VPHStringDict: a sorted table of translation entries (English key, GBK Chinese text, remark).
//
// All texts of a dictionary live in one heap block, the text pool; the entry records live in a
// second block, the entry table, and point at their texts. A load makes the loaded bytes the pool
// and cuts the texts out of it in place; edits append new texts behind the data in the pool.
//
// Ownership and validity: the dictionary owns `pool` and `table_block`. Entry records and every
// returned pointer own nothing. A table growth or shift (AddEntry, InsertBlankEntry) invalidates
// entry pointers; a pool growth invalidates text pointers; a load or Release invalidates both.
//
// One thread uses one dictionary at a time; nothing here takes a lock.
#pragma once

#include <cstdint>

struct DictEntry {
  char* eng;     // the key; the table is in ascending CompareKeys order of it
  char* chi;     // the Chinese text, GBK
  char* remark;
  uint32_t eng_len;  // lengths in bytes, NUL excluded
  uint32_t chi_len;
  uint32_t remark_len;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(DictEntry) == 24, "DictEntry is the 24-byte record of the 32-bit module");
#endif

// Four zero bytes outside every pool: the texts of a blank entry and the idle match cursor point
// here. Read-only; never freed.
extern const char kSharedEmptyText[4];

// Cuts the trailing spaces (0x20 only) of `text` by overwriting them with NULs, then skips
// (mode 0: returns the first non-space byte) or shifts out (mode 1: moves the rest to the start
// and returns `text`) the leading ones; writes the trimmed length through `length` when it is not
// null. A text that trims to nothing returns `text` with length 0 in any mode. Returns null for a
// null text, or for any other mode (length unwritten; the trailing spaces are already cut).
char* TrimSpaces(char* text, int mode, uint32_t* length);

class VPHStringDict {
 public:
  // An empty dictionary: 16-byte starting blocks (null when they cannot be allocated), idle
  // cursor. No exception leaves it.
  VPHStringDict();
  // Frees what Release frees.
  ~VPHStringDict();
  VPHStringDict(const VPHStringDict&) = delete;
  VPHStringDict& operator=(const VPHStringDict&) = delete;

  // --- store ---

  // Frees the pool and the table (pool, table_block, entries become null) and makes the match
  // cursor idle. count, data_size, the capacities and path keep their values; lookups report
  // absence until the next load. A second call does nothing.
  void Release();
  int32_t GetDataSize();
  // Moves the pool into a zero-filled block of `new_capacity` + 4 bytes, moving every entry's text
  // pointers (and an active match cursor) with it; appending goes on at the old capacity.
  // Throws std::bad_alloc, with the store unchanged, when the block cannot be had.
  void GrowPool(uint32_t new_capacity);
  // Moves the table into a zero-filled block of table_capacity + 10000 records.
  // Throws std::bad_alloc, with the store unchanged, when the block cannot be had.
  void GrowTable();

  // --- key rules ---

  // Unsigned byte order: 1 when a equals b, 2 when a sorts before b, 3 when after. Never 0.
  int32_t CompareKeys(const char* a, const char* b);
  // Binary search of the `count` entries for `key` (already trimmed). Returns true with the
  // equal entry's index in *index, or false with the insertion point (0 to count) in *index.
  // Reports absence (insertion point 0) when there is no table.
  bool SearchKey(const char* key, uint32_t* index);

  // --- lookup and editing ---

  // The entry whose key equals `key` with its surrounding spaces trimmed; null when absent, for a
  // null key, without a table, or when the private copy cannot be allocated.
  DictEntry* FindEntry(const char* key);
  // The index of the equal entry, else the insertion point; -1 for a null key, without a table,
  // or when the private copy cannot be allocated.
  int32_t FindEntryIndex(const char* key);
  // The entry whose first four key bytes, least significant first, equal `id` (a binary search
  // that presumes that order); null when absent or without a table.
  DictEntry* FindEntryById(uint32_t id);
  // Adds an entry in key order (key trimmed; a null chi or remark is the key as passed) and
  // returns it, or returns the entry that already holds the key, unchanged. Null for a null key
  // or when a growth cannot be had. The texts may lie in this dictionary's own pool.
  DictEntry* AddEntry(const char* key, const char* chi, const char* remark);
  // Inserts an entry with three empty texts at `pos` (behind the last entry when pos >= count);
  // returns the new count. Can break the key order. Throws std::bad_alloc when the table cannot
  // grow.
  uint32_t InsertBlankEntry(uint32_t pos);
  // Replace one text of entry `index` (the last entry when index >= count) with `text` (null is
  // the empty text): in place when shorter, else appended to the pool. Return 1. Without entries
  // nothing changes. SetENGText neither trims nor reorders. Throw std::bad_alloc when the pool
  // cannot grow. `text` may lie in this dictionary's own pool.
  int32_t SetENGText(uint32_t index, const char* text);
  int32_t SetCHIText(uint32_t index, const char* text);
  int32_t SetRemarkText(uint32_t index, const char* text);
  // Reserved; reads nothing, changes nothing, returns 0.
  int32_t ReservedOperation(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);

  // --- text format ---

  int32_t LoadFromTXTFileA(const char* name);
  int32_t LoadFromTXTBuffer(const char* text);
  int32_t ReloadTXTFile();
  int32_t SaveToTXTFileA(const char* name);

  // --- binary format ---

  int32_t LoadFromBINFileA(const char* name);

  // --- prefix matcher ---

  int32_t MatchNextPrefix(const char* piece, char* output, uint32_t size);

  // Points both match cursors at kSharedEmptyText.
  void MakeCursorIdle();

  char path[260];
  char* pool;
  int32_t data_size;
  DictEntry* table_block;
  uint32_t pool_capacity;
  uint32_t pool_used;
  uint32_t table_capacity;
  const char* cursor_key;
  const char* cursor_text;
  uint32_t count;
  DictEntry* entries;
};
