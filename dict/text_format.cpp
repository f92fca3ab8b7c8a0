// The text format: loading from a file or from memory, reloading, and saving by appending.
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "dict/DictLoad.h"
#include "dict/TextFormat.h"
#include "dict/VPHStringDict.h"
#include "fileio/FileRegion.h"
#include "platform/Win32.h"

namespace {

struct Bytes {
  const char* data;  // NUL-terminated, so it can be searched for with strstr
  size_t size;
};

template <size_t N>
constexpr Bytes Literal(const char (&text)[N]) {
  return {text, N - 1};
}

constexpr Bytes kMarker = Literal("\r\ndurmo_res_No.");
constexpr Bytes kLineEnd = Literal("\r\n");
constexpr char kTrailer[] = "\r\n\r\n\r\ndurmo_res_All_End\r\n";
constexpr char kVersionText[] = "Ver.0.19";

struct Section {
  Bytes start;
  Bytes end;
};

constexpr Section kEngSection = {Literal("durmo_res_ENG_Start\r\n"),
                                 Literal("durmo_res_ENG_End\r\n")};
constexpr Section kChiSection = {Literal("durmo_res_CHI_Start\r\n"),
                                 Literal("durmo_res_CHI_End\r\n")};
constexpr Section kRemarkSection = {Literal("durmo_res_Remark00_Start\r\n"),
                                    Literal("durmo_res_Remark00_End\r\n")};

// Text pool for `size` bytes of text and the CR LF NUL put behind it.
char* NewTextPool(uint32_t size) {
  char* pool = static_cast<char*>(::operator new(static_cast<size_t>(size) + 4, std::nothrow));
  if (pool != nullptr) AdviseLargeBlock(pool, static_cast<size_t>(size) + 4);
  return pool;
}

// Finds the first start keyword of `section` at or after `from` and the first end keyword from
// there, and cuts the text between them in place with a NUL. Returns the end keyword's position,
// or null when either keyword is missing.
char* CutSection(char* from, const Section& section, char** text, uint32_t* length) {
  char* start = strstr(from, section.start.data);
  if (start == nullptr) return nullptr;
  char* begin = start + section.start.size;
  // Only the first byte of a start keyword is a 'd', so the end keyword never begins inside it.
  char* end = strstr(start, section.end.data);
  if (end == nullptr) return nullptr;
  const size_t span = static_cast<size_t>(end - begin);
  // The two bytes in front of the end keyword are the writer's CR LF; a shorter section is empty.
  const size_t n = span >= kLineEnd.size ? span - kLineEnd.size : 0;
  begin[n] = '\0';
  *text = begin;
  *length = static_cast<uint32_t>(n);
  return end;
}

// Cuts the three sections of the block whose marker is at `marker` into `entry`. Returns where
// the search for the next marker begins, one byte into the last end keyword (a NUL cut for an
// empty section lies on that keyword's first byte); null when a keyword is missing.
char* CutBlock(char* marker, DictEntry& entry) {
  char* end = CutSection(marker, kEngSection, &entry.eng, &entry.eng_len);
  if (end != nullptr) end = CutSection(end + 1, kChiSection, &entry.chi, &entry.chi_len);
  if (end != nullptr) {
    end = CutSection(end + 1, kRemarkSection, &entry.remark, &entry.remark_len);
  }
  return end != nullptr ? end + 1 : nullptr;
}

uint32_t CountMarkers(const char* text) {
  uint32_t markers = 0;
  for (const char* p = strstr(text, kMarker.data); p != nullptr;
       p = strstr(p + kMarker.size, kMarker.data)) {
    ++markers;
  }
  return markers;
}

// Parses the pool, which holds `size` bytes of text. Returns the number of entries, or 0 with
// the text kept in the pool and no table when there is no marker, a keyword is missing or the
// table cannot be had.
int32_t ParseTextPool(VPHStringDict& dict, uint32_t size) {
  char* text = dict.pool;
  // The CR LF lets a last end keyword without its own line end match; the NUL ends every search.
  text[size] = '\r';
  text[size + 1] = '\n';
  text[size + 2] = '\0';
  text[size + 3] = '\0';
  dict.pool_capacity = size;
  dict.pool_used = size;

  const uint32_t markers = CountMarkers(text);
  if (markers == 0) return 0;
  const size_t table_bytes = static_cast<size_t>(markers) * sizeof(DictEntry);
  DictEntry* table = static_cast<DictEntry*>(::operator new(table_bytes, std::nothrow));
  if (table == nullptr) return 0;
  memset(table, 0, table_bytes);
  dict.table_block = table;
  dict.entries = table;
  dict.table_capacity = markers;

  uint32_t parsed = 0;
  char* p = text;
  // Markers never overlap and the cuts only hide them, so the parse finds at most `markers`.
  while (parsed < markers) {
    char* marker = strstr(p, kMarker.data);
    if (marker == nullptr) break;
    p = CutBlock(marker, table[parsed]);
    if (p == nullptr) {
      // The pool keeps its text; the table, with a half-cut slot, goes.
      ::operator delete(table);
      dict.table_block = nullptr;
      dict.entries = nullptr;
      dict.table_capacity = 0;
      return 0;
    }
    ++parsed;
  }
  dict.count = parsed;
  return static_cast<int32_t>(parsed);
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
  char digits[16];
  const int n = snprintf(digits, sizeof(digits), "%08u", static_cast<unsigned>(number));
  char* p = Put(out, kMarker);
  p = Put(p, {digits, n > 0 ? static_cast<size_t>(n) : 0});
  p = Put(p, kLineEnd);
  p = PutSection(p, kEngSection, entry.eng, entry.eng_len);
  p = PutSection(p, kChiSection, entry.chi, entry.chi_len);
  p = PutSection(p, kRemarkSection, entry.remark, entry.remark_len);
  return static_cast<size_t>(p - out);
}

int32_t VPHStringDict::LoadFromTXTFileA(const char* name) {
  if (!BeginFileLoad(*this, name)) return 0;
  const uint32_t size = ReadFileRegion(path, nullptr, 0, 0, 0);
  data_size = static_cast<int32_t>(size);
  if (size == 0 || size == kFileRegionFailed || size > kMaxDictFileBytes) return 0;

  ClearContent(*this);
  pool = NewTextPool(size);
  if (pool == nullptr) return 0;
  // A file that fails or shrinks between the size query and the read leaves no defined text.
  if (ReadFileRegion(path, pool, 0, 0, size) != size) {
    ClearContent(*this);
    return 0;
  }
  return ParseTextPool(*this, size);
}

int32_t VPHStringDict::LoadFromTXTBuffer(const char* text) {
  if (text == nullptr) return 0;
  path[0] = '\0';
  const size_t length = strlen(text);
  data_size = static_cast<int32_t>(static_cast<uint32_t>(length));
  if (length == 0 || length > kMaxDictFileBytes) return 0;

  const uint32_t size = static_cast<uint32_t>(length);
  // Copied before the old pool goes: `text` may lie in it.
  char* copy = NewTextPool(size);
  if (copy == nullptr) return 0;
  memcpy(copy, text, size);
  ClearContent(*this);
  pool = copy;
  return ParseTextPool(*this, size);
}

int32_t VPHStringDict::ReloadTXTFile() {
  ClearContent(*this);
  char name[kDictPathSize];
  memcpy(name, path, sizeof(name));
  name[sizeof(name) - 1] = '\0';
  path[0] = '\0';
  return LoadFromTXTFileA(name);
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
