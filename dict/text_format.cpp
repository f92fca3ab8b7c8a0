// The text format: loading from a file or from memory, reloading, and saving by appending.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "dict/DictLoad.h"
#include "dict/KeywordScan.h"
#include "dict/TextFormat.h"
#include "dict/TextKeywords.h"
#include "dict/TextLoadObserver.h"
#include "raro_rev/VPHStringDict.h"
#include "fileio/FileRegion.h"
#include "platform/System.h"  // AdviseLargeBlock, FaultInBeside: memory hints, no file of fileio/'s
#include "platform/Win32.h"  // GetSystemTime: the header's clock, which no file gives

namespace {

struct Bytes {
  const char* data;
  size_t size;
};

template <size_t N>
constexpr Bytes Literal(const char (&text)[N]) {
  return {text, N - 1};
}

constexpr Bytes kMarker = Literal(kTXTMarker);
constexpr Bytes kLineEnd = Literal("\r\n");
constexpr char kTrailer[] = "\r\n\r\n\r\ndurmo_res_All_End\r\n";
constexpr char kVersionText[] = "Ver.0.19";

struct Section {
  Bytes start;
  Bytes end;
};

constexpr Section kEngSection = {Literal(kTXTEngStart), Literal(kTXTEngEnd)};
constexpr Section kChiSection = {Literal(kTXTChiStart), Literal(kTXTChiEnd)};
constexpr Section kRemarkSection = {Literal(kTXTRemarkStart), Literal(kTXTRemarkEnd)};

// The pool and table blocks of the content a load replaces. A block that is big enough for the
// new content, and no more than twice as big, takes it: a reload of a 100 MB dictionary then
// writes into pages the process has, where a new block would cost it tens of thousands of page
// faults (each a fresh zeroed page from the system), and it never holds two pools at once.
struct SpareBlocks {
  char* pool;              // holds at least pool_capacity + 4 bytes; may be null
  uint32_t pool_capacity;
  DictEntry* table;        // holds at least table_capacity records; may be null
  uint32_t table_capacity;
};

bool Fits(uint32_t capacity, uint64_t need) { return need <= capacity && capacity / 2 <= need; }

// Empties `dict` as ClearContent does, keeping its blocks as spares instead of freeing them.
SpareBlocks TakeContent(VPHStringDict& dict) {
  SpareBlocks spare{dict.pool, dict.pool_capacity, dict.table_block, dict.table_capacity};
  dict.pool = nullptr;
  dict.table_block = nullptr;
  ClearContent(dict);
  return spare;
}

void FreeSpares(SpareBlocks& spare) {
  ::operator delete(spare.pool);
  ::operator delete(spare.table);
  spare = SpareBlocks{nullptr, 0, nullptr, 0};
}

// A new text pool for `size` bytes of text and the CR LF NUL put behind it.
char* NewTextPool(uint32_t size) {
  char* pool = static_cast<char*>(::operator new(static_cast<size_t>(size) + 4, std::nothrow));
  if (pool != nullptr) AdviseLargeBlock(pool, static_cast<size_t>(size) + 4);
  return pool;
}

// The text pool for `size` bytes: the spare pool when it fits, else a new block (the spare is
// freed first), and then *fresh is set.
char* TakeTextPool(SpareBlocks& spare, uint32_t size, bool* fresh) {
  char* pool = spare.pool;
  spare.pool = nullptr;
  *fresh = false;
  if (pool != nullptr && Fits(spare.pool_capacity, size)) return pool;
  ::operator delete(pool);
  pool = NewTextPool(size);
  *fresh = pool != nullptr;
  return pool;
}

// Table of `slots` records (none for 0): the spare table when it fits, else a new block, and
// then *fresh is set.
DictEntry* TakeTable(SpareBlocks& spare, uint32_t slots, bool* fresh) {
  DictEntry* table = spare.table;
  spare.table = nullptr;
  *fresh = false;
  if (table != nullptr && slots != 0 && Fits(spare.table_capacity, slots)) return table;
  ::operator delete(table);
  if (slots == 0) return nullptr;
  const size_t bytes = static_cast<size_t>(slots) * sizeof(DictEntry);
  table = static_cast<DictEntry*>(::operator new(bytes, std::nothrow));
  if (table != nullptr) AdviseLargeBlock(table, bytes);
  *fresh = table != nullptr;
  return table;
}

bool Overlap(const void* a, size_t a_bytes, const void* b, size_t b_bytes) {
  const uintptr_t a0 = reinterpret_cast<uintptr_t>(a), b0 = reinterpret_cast<uintptr_t>(b);
  return a != nullptr && b != nullptr && a0 < b0 + b_bytes && b0 < a0 + a_bytes;
}

// Puts the CR LF and the NULs behind the `size` bytes of text in the pool and sets its sizes.
// The CR LF lets a last end keyword without its own line end match; the NUL ends the text.
void EndTextPool(VPHStringDict& dict, uint32_t size) {
  char* text = dict.pool;
  text[size] = '\r';
  text[size + 1] = '\n';
  text[size + 2] = '\0';
  text[size + 3] = '\0';
  dict.pool_capacity = size;
  dict.pool_used = size;
}

// Cuts the pool's text, pool[0, length) holding `markers` block markers, into a table (the spare
// one when it fits; with `copy`, the text is copied into the pool on the way). Returns the number
// of entries, or 0 with the text kept in the pool and no table when there is no marker, a keyword
// is missing or the table cannot be had.
int32_t CutTextPool(VPHStringDict& dict, size_t length, size_t markers, TextCopy copy,
                    SpareBlocks& spare, TextLoadObserver* observer) {
  if (observer != nullptr) observer->Measured(length, markers);
  const uint32_t slots = static_cast<uint32_t>(markers);  // at most 200,000,000 / 15
  bool fresh_table = false;
  DictEntry* table = TakeTable(spare, slots, &fresh_table);
  // The pages of a new pool that the copy fills, and of a new table, come from the system beside
  // the cut (FaultInBeside: a thread on Linux, for 16 MiB or more). What that thread buys, on a
  // 100 MB text into a new dictionary in alternating rounds: with 4 KiB pages, 1.47 times as fast
  // from memory (1.35-1.61) and 1.14 from a file (1.08-1.17); where the blocks get huge pages
  // (AdviseLargeBlock), 1.04 and 0.99 (bench/RESULTS.md, 2.6.2). A copy with ordinary stores is
  // one into a new pool: a reused pool takes its stores past the cache (past_cache, which the
  // buffer load sets exactly when it reuses it).
  void* fresh[2];
  size_t fresh_bytes[2];
  size_t blocks = 0;
  if (copy.source != nullptr && !copy.past_cache) {
    fresh[blocks] = dict.pool;
    fresh_bytes[blocks++] = copy.size;
  }
  if (fresh_table) {
    fresh[blocks] = table;
    fresh_bytes[blocks++] = static_cast<size_t>(slots) * sizeof(DictEntry);
  }
  PageFaultIn* fault_in = FaultInBeside(fresh, fresh_bytes, blocks);
  // The whole text goes into the pool whatever the table.
  const int64_t parsed =
      CutTextBlocksObserved(dict.pool, length, static_cast<size_t>(dict.pool_capacity) + 4, copy,
                            table, table != nullptr ? slots : 0, FastestScanKernel(), observer);
  EndFaultIn(fault_in);
  if (table == nullptr) return 0;
  if (parsed < 0) {
    // The pool keeps its text; the table, with a half-cut slot, goes.
    ::operator delete(table);
    return 0;
  }
  // The slots of markers that opened no block (inside texts, behind the last block) stay empty.
  memset(table + parsed, 0, static_cast<size_t>(slots - parsed) * sizeof(DictEntry));
  dict.table_block = table;
  dict.entries = table;
  dict.table_capacity = slots;
  dict.count = static_cast<uint32_t>(parsed);
  return static_cast<int32_t>(parsed);
}

// Parses the pool, which holds the `size` bytes of a file: its text ends at its first NUL. Returns
// as CutTextPool.
int32_t ParseTextPool(VPHStringDict& dict, uint32_t size, SpareBlocks& spare,
                      TextLoadObserver* observer) {
  EndTextPool(dict, size);
  const TextExtent text = MeasureText(dict.pool, static_cast<size_t>(size) + 3, FastestScanKernel());
  return CutTextPool(dict, text.length, text.markers, TextCopy{nullptr, 0, 0}, spare, observer);
}

// Parses the pool for the `size` bytes of a string without a NUL, which hold `markers` block
// markers (the CR LF behind the text cannot complete one: a marker ends in '.'). With `copy`, the
// text is copied into the pool on the way. Returns as CutTextPool.
int32_t ParseTextPool(VPHStringDict& dict, uint32_t size, size_t markers, TextCopy copy,
                      SpareBlocks& spare, TextLoadObserver* observer) {
  EndTextPool(dict, size);
  return CutTextPool(dict, static_cast<size_t>(size) + 2, markers, copy, spare, observer);
}

char* Put(char* out, const Bytes& bytes) {
  memcpy(out, bytes.data, bytes.size);
  return out + bytes.size;
}

// A text goes into the file only when it has a pointer and a length.
size_t WrittenLength(const char* text, uint32_t length) { return text != nullptr ? length : 0; }

char* PutSection(char* out, const Section& section, const char* text, uint32_t length) {
  out = Put(out, section.start);
  const size_t n = WrittenLength(text, length);
  if (n != 0) memcpy(out, text, n);
  out = Put(out + n, kLineEnd);
  return Put(out, section.end);
}

// `number` in decimal, zero-padded to at least 8 digits, as "%08u" writes it (a save writes one
// a block, and snprintf was a fifth of its time).
char* PutBlockNumber(char* out, uint32_t number) {
  char digits[10];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (n < 8) digits[n++] = '0';
  for (size_t k = 0; k < n; ++k) out[k] = digits[n - 1 - k];
  return out + n;
}

// LoadFromTXTFileA(name). `emptied`, when not null, holds the blocks of the content a reload has
// already emptied; they serve the load as the dictionary's own would, and are freed when the
// load is refused. `observer`, when not null, is told what the parse does.
int32_t LoadTXTFile(VPHStringDict& dict, const char* name, SpareBlocks* emptied,
                    TextLoadObserver* observer) {
  uint32_t size = 0;
  bool refused = !BeginFileLoad(dict, name);
  if (!refused) {
    size = ReadFileRegion(dict.path, nullptr, 0, 0, 0);
    dict.data_size = static_cast<int32_t>(size);
    refused = size == 0 || size == kFileRegionFailed || size > kMaxDictFileBytes;
  }
  if (refused) {
    if (emptied != nullptr) FreeSpares(*emptied);
    return 0;
  }

  SpareBlocks spare = emptied != nullptr ? *emptied : TakeContent(dict);
  bool fresh = false;
  dict.pool = TakeTextPool(spare, size, &fresh);
  // A new pool's pages come from the system beside the read (what that buys: CutTextPool).
  void* const blocks[1] = {dict.pool};
  const size_t sizes[1] = {size};
  PageFaultIn* fault_in = fresh ? FaultInBeside(blocks, sizes, 1) : nullptr;
  const bool read =
      dict.pool != nullptr && ReadFileRegion(dict.path, dict.pool, 0, 0, size) == size;
  EndFaultIn(fault_in);
  // A file that fails or shrinks between the size query and the read leaves no defined text.
  if (!read) {
    FreeSpares(spare);
    ClearContent(dict);
    return 0;
  }
  return ParseTextPool(dict, size, spare, observer);
}

bool IsLeapYear(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
  static const unsigned char kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

SYSTEMTIME ChinaStandardTime(const SYSTEMTIME& utc) {
  constexpr unsigned kOffsetHours = 8;
  SYSTEMTIME t = utc;
  const unsigned hour = t.wHour + kOffsetHours;
  if (hour < 24) {
    t.wHour = static_cast<WORD>(hour);
    return t;
  }
  t.wHour = static_cast<WORD>(hour - 24);
  t.wDayOfWeek = static_cast<WORD>((t.wDayOfWeek + 1) % 7);
  if (t.wDay < DaysInMonth(t.wYear, t.wMonth)) {
    t.wDay = static_cast<WORD>(t.wDay + 1);
    return t;
  }
  t.wDay = 1;
  if (t.wMonth < 12) {
    t.wMonth = static_cast<WORD>(t.wMonth + 1);
    return t;
  }
  t.wMonth = 1;
  t.wYear = static_cast<WORD>(t.wYear + 1);
  return t;
}

size_t FormatTXTHeader(const SYSTEMTIME& utc, char (&out)[kTXTHeaderBufferBytes]) {
  const SYSTEMTIME t = ChinaStandardTime(utc);
  const int n = snprintf(out, sizeof(out),
                         "Vorpenhale VPHStringDict::SaveToTXTFileA %s %04d-%02d-%02d "
                         "%02d:%02d:%02d\r\n\r\n\r\n",
                         kVersionText, t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

uint64_t TXTBlockBound(const DictEntry& entry) {
  constexpr unsigned kExtraDigits = 2;  // a 32-bit number has up to 10
  return kTXTBlockFixedBytes + kExtraDigits + WrittenLength(entry.eng, entry.eng_len) +
         WrittenLength(entry.chi, entry.chi_len) + WrittenLength(entry.remark, entry.remark_len);
}

size_t ComposeTXTBlock(char* out, uint32_t number, const DictEntry& entry) {
  char* p = Put(out, kMarker);
  p = PutBlockNumber(p, number);
  p = Put(p, kLineEnd);
  p = PutSection(p, kEngSection, entry.eng, entry.eng_len);
  p = PutSection(p, kChiSection, entry.chi, entry.chi_len);
  p = PutSection(p, kRemarkSection, entry.remark, entry.remark_len);
  return static_cast<size_t>(p - out);
}

const char* TextKeywordBytes(TextKeyword keyword) {
  return kTextKeywordBytes[static_cast<int>(keyword)];
}

int32_t LoadTXTFileObserved(VPHStringDict& dict, const char* name, TextLoadObserver* observer) {
  return LoadTXTFile(dict, name, nullptr, observer);
}

int32_t LoadTXTBufferObserved(VPHStringDict& dict, const char* text, TextLoadObserver* observer) {
  if (text == nullptr) return 0;
  dict.path[0] = '\0';
  const TextExtent extent = MeasureText(text, SIZE_MAX, FastestScanKernel());
  const size_t length = extent.length;
  dict.data_size = static_cast<int32_t>(static_cast<uint32_t>(length));
  if (length == 0 || length > kMaxDictFileBytes) return 0;

  const uint32_t size = static_cast<uint32_t>(length);
  // The parse copies the text into the pool as it goes: a block that `text` lies in is not
  // reused, and is freed only after the parse. (A table holds pointers, not texts, but a caller
  // may hand over any bytes.)
  const bool text_in_pool =
      Overlap(text, length + 1, dict.pool, static_cast<size_t>(dict.pool_capacity) + 4);
  const bool text_in_table =
      Overlap(text, length + 1, dict.table_block,
              std::max<size_t>(static_cast<size_t>(dict.table_capacity) * sizeof(DictEntry), 16));
  const bool reuse_pool = dict.pool != nullptr && !text_in_pool && Fits(dict.pool_capacity, size);
  char* new_pool = reuse_pool ? dict.pool : NewTextPool(size);
  if (new_pool == nullptr) return 0;  // nothing released yet: the content stays
  SpareBlocks spare = TakeContent(dict);
  SpareBlocks after_parse{nullptr, 0, nullptr, 0};
  if (!reuse_pool) after_parse.pool = spare.pool;
  spare.pool = nullptr;
  dict.pool = new_pool;
  if (text_in_table) std::swap(after_parse.table, spare.table);
  // A reused pool's lines are the old text's: stores past the cache save reading each of them.
  const TextCopy copy{text, size, 0, reuse_pool};
  const int32_t parsed = ParseTextPool(dict, size, extent.markers, copy, spare, observer);
  FreeSpares(after_parse);
  return parsed;
}

int32_t VPHStringDict::LoadFromTXTFileA(const char* name) {
  return LoadTXTFile(*this, name, nullptr, nullptr);
}

int32_t VPHStringDict::LoadFromTXTBuffer(const char* text) {
  return LoadTXTBufferObserved(*this, text, nullptr);
}

int32_t VPHStringDict::ReloadTXTFile() {
  // Emptied first, as a reload must leave an empty dictionary when the file is gone; its blocks
  // wait for the load in `emptied`.
  SpareBlocks emptied = TakeContent(*this);
  char name[kDictPathSize];
  memcpy(name, path, sizeof(name));
  name[sizeof(name) - 1] = '\0';
  path[0] = '\0';
  return LoadTXTFile(*this, name, &emptied, nullptr);
}

int32_t VPHStringDict::SaveToTXTFileA(const char* name) {
  if (name == nullptr) return 0;
  // A released dictionary keeps its count but has no table to write.
  const uint32_t n = entries != nullptr ? count : 0;

  uint64_t bound = 0;
  for (uint32_t i = 0; i < n; ++i) bound += TXTBlockBound(entries[i]);
  // One append carries a 32-bit length; the 32-bit module could not allocate more anyway.
  if (bound > 0xFFFFFFFFu) throw std::bad_alloc();
  std::unique_ptr<char[]> blocks(new char[static_cast<size_t>(bound) + 1]);
  AdviseLargeBlock(blocks.get(), static_cast<size_t>(bound) + 1);
  size_t length = 0;
  for (uint32_t i = 0; i < n; ++i) length += ComposeTXTBlock(blocks.get() + length, i, entries[i]);

  SYSTEMTIME now;
  GetSystemTime(&now);
  char header[kTXTHeaderBufferBytes];
  FormatTXTHeader(now, header);

  // A failed append adds -1 and the next ones are still made.
  uint32_t sum = WriteFileRegion(name, header, kAppendOffset, kAppendOffset, 0, 0, kOpenAlways);
  if (length != 0) {
    sum += WriteFileRegion(name, blocks.get(), kAppendOffset, kAppendOffset,
                           static_cast<uint32_t>(length), 0, kOpenAlways);
  }
  sum += WriteFileRegion(name, kTrailer, kAppendOffset, kAppendOffset, 0, 0, kOpenAlways);
  return static_cast<int32_t>(sum);
}
