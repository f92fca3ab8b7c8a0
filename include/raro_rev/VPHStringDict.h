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

// The largest dictionary file (or text) a load accepts, in bytes; a writer that wants its file
// loaded again keeps within it.
constexpr uint32_t kMaxDictFileBytes = 200000000;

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

// The results of VPHStringDict::CompareKeys(a, b); never 0.
constexpr int32_t kKeysEqual = 1;       // a equals b
constexpr int32_t kKeySortsBefore = 2;  // a sorts before b
constexpr int32_t kKeySortsAfter = 3;   // a sorts after b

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
  // data_size: the size loaded, or pool_used after the last append.
  int32_t GetDataSize();
  // Moves the pool into a zero-filled block of `new_capacity` + 4 bytes (new_capacity at least
  // pool_capacity), moving every entry's text pointers and an active match cursor with it;
  // pool_used becomes the old capacity, where appending goes on. Without a pool (released) it
  // allocates the block and carries nothing over. Invalidates text pointers into the old pool.
  // Throws std::bad_alloc, with the store unchanged, when the block cannot be had or
  // new_capacity + 4 does not fit 32 bits.
  void GrowPool(uint32_t new_capacity);
  // Moves the `count` records into a zero-filled block of table_capacity + 10000 records and
  // points `entries` at it. Invalidates entry pointers. Throws std::bad_alloc, with the store
  // unchanged, when the block cannot be had or the record count does not fit 32 bits.
  void GrowTable();

  // --- key rules ---

  // Unsigned byte order: kKeysEqual, kKeySortsBefore or kKeySortsAfter (1, 2, 3). Never 0.
  int32_t CompareKeys(const char* a, const char* b);
  // Binary search of the `count` entries for `key` (already trimmed). Returns true with the
  // equal entry's index in *index, or false with the insertion point (0 to count) in *index.
  // Reports absence (insertion point 0) when there is no table. Allocates nothing
  // (SearchKeySpan in dict/KeySearch.h is the search itself).
  bool SearchKey(const char* key, uint32_t* index);

  // --- lookup and editing ---

  // The entry whose key equals `key` with its surrounding spaces trimmed; null when absent, for a
  // null key, or without a table. Reads `key` where it stands (never writes it), allocates nothing.
  DictEntry* FindEntry(const char* key);
  // The index of the equal entry, else the insertion point; -1 for a null key or without a table.
  int32_t FindEntryIndex(const char* key);
  // The entry whose first four key bytes, least significant first, equal `id` (a binary search
  // that presumes that order); null when absent or without a table.
  DictEntry* FindEntryById(uint32_t id);
  // Adds an entry in key order (key trimmed; a null chi or remark is the key as passed) and
  // returns it, or returns the entry that already holds the key, unchanged. Null for a null key
  // or when a growth cannot be had or represented (a pool growth made before a failed table
  // growth stays). May grow the pool and the table, invalidating text and entry pointers. The
  // texts may lie in this dictionary's own pool. After Release it starts a fresh, empty store.
  DictEntry* AddEntry(const char* key, const char* chi, const char* remark);
  // Inserts an entry with three empty texts at `pos` (behind the last entry when pos >= count);
  // returns the new count. Can break the key order; invalidates entry pointers. After Release it
  // starts a fresh, empty store. Throws std::bad_alloc, the table unchanged, when the table
  // cannot grow.
  uint32_t InsertBlankEntry(uint32_t pos);
  // Replace one text of entry `index` (the last entry when index >= count) with `text` (null is
  // the empty text): in place when shorter, else appended to the pool (n + 4 bytes), which may
  // grow it and so invalidate text pointers. Return 1; 0, with nothing changed, when there are
  // no entries (none yet, or released). SetENGText neither trims nor reorders. Throw
  // std::bad_alloc, the dictionary unchanged, when the pool cannot grow. `text` may lie in this
  // dictionary's own pool.
  int32_t SetENGText(uint32_t index, const char* text);
  int32_t SetCHIText(uint32_t index, const char* text);
  int32_t SetRemarkText(uint32_t index, const char* text);
  // Reserved; reads nothing, changes nothing, returns 0.
  int32_t ReservedOperation(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e);

  // --- text format (dict/TextFormat.h) ---
  //
  // Every load that replaces the content replaces it whole and idles the match cursor; every
  // earlier text and entry pointer is then invalid. A load refused with the content kept leaves
  // the cursor as it stands. A text load writes into the earlier
  // pool and table blocks when they are big enough, and at most twice as big as it needs. A
  // load that fails after the old content went leaves an empty dictionary (no entries; the pool
  // may hold the new text). No exception leaves a load.

  // Loads the text file `name` (a name with '\' or '/' is a path; a bare name lies in the current
  // directory) and keeps the resolved name in `path`. Returns the number of entries (at least
  // 1); 0, content kept, for a null name, a resolved name longer than `path` holds (nothing
  // changed), a file that cannot be opened (data_size -1), an empty file or one of more than
  // 200,000,000 bytes (data_size its size); 0 with an empty dictionary when the file has no block
  // marker, a block lacks a keyword, the read fails or memory runs out.
  int32_t LoadFromTXTFileA(const char* name);
  // As LoadFromTXTFileA for the NUL-terminated `text`, which is copied (it may lie in this
  // dictionary's pool) and not referred to afterwards; empties `path`. 0, content kept, for a
  // null or empty text, one of more than 200,000,000 bytes, or when the copy cannot be had.
  int32_t LoadFromTXTBuffer(const char* text);
  // Empties the dictionary, then loads the file named by `path` as text. Returns what
  // LoadFromTXTFileA returns; 0 with an empty dictionary after a load from memory.
  int32_t ReloadTXTFile();
  // Appends a header line (the time in China Standard Time), one block per entry and a trailer
  // to the file `name`, creating it if missing, never truncating it. Returns the sum of the three
  // appends' results (the bytes appended; -1 for each failed one); 0 for a null name. Changes
  // nothing in the dictionary. Throws std::bad_alloc when the block buffer cannot be had.
  int32_t SaveToTXTFileA(const char* name);

  // --- binary format (dict/BinaryFormat.h) ---

  // Loads the binary file `name`, resolved as by LoadFromTXTFileA. The old content goes before
  // the file is read. Returns N, the stored count (a file with no entries loads and returns 0);
  // 0, nothing changed, for a null or an unresolvable name; 0 with an empty dictionary for a file
  // that cannot be opened, a version other than 1, a size of 0 or above 200,000,000 bytes, a file
  // shorter than its records, a record whose text does not lie in the text area followed by a
  // NUL, or when memory runs out. data_size changes only on success, to the whole file's size.
  int32_t LoadFromBINFileA(const char* name);

  // --- prefix matcher ---

  // Feeds the next piece of a key that arrives in pieces (spaces around it trimmed) and writes
  // into `output` (`size` bytes, NUL included) the matching slice of the entry's chi: as many
  // bytes as the piece, widened to end on a whole GBK character. Returns 1 when the key goes on,
  // 2 when the piece completed it (the whole rest of chi written, the cursor idle), 0 when
  // nothing matched or the slice did not fit (output untouched, the cursor idle). Null
  // arguments or size 0 return 0 with the cursor left as it stands. Allocates nothing.
  // Changes no text; the cursor points into the pool, and moves or idles with it.
  int32_t MatchNextPrefix(const char* piece, char* output, uint32_t size);

  // Points both match cursors at kSharedEmptyText.
  void MakeCursorIdle();

  // Both blocks come from ::operator new (raw bytes) and go back through ::operator delete;
  // whoever replaces one frees the old one that way (Release does it for both).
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
