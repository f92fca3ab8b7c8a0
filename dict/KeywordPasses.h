// The two passes of KeywordScan.h over a kernel that finds bytes in 64-byte windows. Included
// only by the files that instantiate them for a kernel (keyword_scan.cpp, keyword_scan_sse2.cpp).
//
// A kernel K has, for a window at p:
//   static bool HasZero(const char* p);    whether p[0, 64) holds a zero byte
//   template <size_t kGap>
//   static uint64_t Pair(const char* p, char a, char b);
//                                          bit j set where p[j] == a and p[j + kGap] == b,
//                                          j < 64; reads p[0, 64 + kGap)
//
// Everything here has internal linkage: the SSE2 file may be compiled for another instruction
// set than the rest, and none of its code may stand in for code of another file at link time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dict/KeywordScan.h"
#include "dict/TextKeywords.h"
#include "dict/VPHStringDict.h"

namespace {
namespace keyword_passes {

// The passes' small functions are inlined into each pass, so that the cursor lives in registers.
#define RARO_SCAN_INLINE inline __attribute__((always_inline))

constexpr size_t kWindow = 64;
constexpr size_t kNone = SIZE_MAX;
// Bytes copied ahead of the searches at a time: well inside the second-level cache.
constexpr size_t kCopyChunk = 64 * 1024;

RARO_SCAN_INLINE unsigned LowestBit(uint64_t bits) { return static_cast<unsigned>(__builtin_ctzll(bits)); }

// A keyword of the format. Its "durmo_res_" part starts kLead bytes into it.
template <const char* kText, size_t kLength, size_t kLeadBytes>
struct Keyword {
  static constexpr const char* kBytes = kText;
  static constexpr size_t kSize = kLength - 1;
  static constexpr size_t kLead = kLeadBytes;
};

using BlockMarker = Keyword<kTXTMarker, sizeof(kTXTMarker), 2>;
using EngStart = Keyword<kTXTEngStart, sizeof(kTXTEngStart), 0>;
using EngEnd = Keyword<kTXTEngEnd, sizeof(kTXTEngEnd), 0>;
using ChiStart = Keyword<kTXTChiStart, sizeof(kTXTChiStart), 0>;
using ChiEnd = Keyword<kTXTChiEnd, sizeof(kTXTChiEnd), 0>;
using RemarkStart = Keyword<kTXTRemarkStart, sizeof(kTXTRemarkStart), 0>;
using RemarkEnd = Keyword<kTXTRemarkEnd, sizeof(kTXTRemarkEnd), 0>;

// The number of bits set, without the POPCNT instruction, which x86-64 does not promise.
RARO_SCAN_INLINE size_t BitCount(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<size_t>((x * 0x0101010101010101u) >> 56);
}

RARO_SCAN_INLINE uint64_t Word(const char* p) {
  uint64_t w;
  memcpy(&w, p, sizeof(w));
  return w;
}

// Whether a[0, n) equals b[0, n), by overlapping 8-byte words (8 <= n <= 32).
template <size_t n>
RARO_SCAN_INLINE bool SameBytes(const char* a, const char* b) {
  static_assert(n >= 8 && n <= 32, "keywords are 15 to 26 bytes");
  uint64_t diff = Word(a + n - 8) ^ Word(b + n - 8);
  for (size_t at = 0; at + 8 < n; at += 8) diff |= Word(a + at) ^ Word(b + at);
  return diff == 0;
}

// Block markers that begin in text[from, end) and end by `end`, byte by byte. Reads
// text[from, end).
inline size_t CountMarkersBytewise(const char* text, size_t from, size_t end) {
  size_t markers = 0;
  for (size_t q = from; q + BlockMarker::kSize <= end; ++q) {
    if (text[q] == '\r' && SameBytes<BlockMarker::kSize>(text + q, BlockMarker::kBytes)) {
      ++markers;
    }
  }
  return markers;
}

// Block markers that begin in text[at, at + 64): the 'd' two bytes in and the '.' at its end
// select the places, the whole marker is compared there. A window holds one place or none but
// for rare exceptions, so the first place is compared without a branch. Reads text[at, at + 79).
template <class K>
RARO_SCAN_INLINE size_t CountMarkersInWindow(const char* text, size_t at) {
  constexpr uint64_t kStop = uint64_t{1} << 63;  // a place to compare when there is none
  uint64_t bits = K::template Pair<12>(text + at + 2, 'd', '.');
  size_t markers = static_cast<size_t>(bits != 0) &
                   SameBytes<BlockMarker::kSize>(text + at + LowestBit(bits | kStop),
                                                 BlockMarker::kBytes);
  for (bits &= bits - 1; bits != 0; bits &= bits - 1) {
    markers += SameBytes<BlockMarker::kSize>(text + at + LowestBit(bits), BlockMarker::kBytes);
  }
  return markers;
}

// Whether the aligned 64-byte block holds a zero byte. The block may reach behind the end of a
// string (MeasureText), which AddressSanitizer would report: there it is not instrumented.
#if defined(__SANITIZE_ADDRESS__)
#define RARO_BLOCK_READ __attribute__((no_sanitize_address, noinline))
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RARO_BLOCK_READ __attribute__((no_sanitize_address, noinline))
#endif
#endif
#ifndef RARO_BLOCK_READ
#define RARO_BLOCK_READ RARO_SCAN_INLINE
#endif
template <class K>
RARO_BLOCK_READ bool BlockHasZero(const char* block) {
  return K::HasZero(block);
}

// MeasureText for kernel K. The text is taken in 64-byte blocks aligned in memory; a block is
// read whole only once its first byte is known to be the text's or its NUL (so it lies in a page
// that holds the text), and markers are counted in a block only once the next block holds no
// NUL, so that no comparison reads behind the NUL.
template <class K>
TextExtent MeasureTextWith(const char* text, size_t limit) {
  const uintptr_t misalignment = reinterpret_cast<uintptr_t>(text) % kWindow;
  const size_t head = misalignment == 0 ? 0 : kWindow - misalignment;
  size_t i = 0;
  for (; i < head; ++i) {
    if (i == limit || text[i] == '\0') return {i, CountMarkersBytewise(text, 0, i)};
  }
  size_t markers = 0;
  size_t counted = 0;  // the markers that begin below `counted` are counted
  if (limit - i >= 2 * kWindow && !BlockHasZero<K>(text + i)) {
    // The markers that begin in the head end inside the first block, which holds no NUL.
    markers = CountMarkersBytewise(text, 0, i + BlockMarker::kSize - 1);
    // text[i, i + 64) holds no NUL.
    while (limit - i >= 2 * kWindow && !BlockHasZero<K>(text + i + kWindow)) {
      markers += CountMarkersInWindow<K>(text, i);
      i += kWindow;
    }
    counted = i;
  }
  // The last two blocks before the NUL (or `limit`), byte by byte.
  size_t end = i;
  while (end < limit && text[end] != '\0') ++end;
  return {end, markers + CountMarkersBytewise(text, counted, end)};
}

// The places in the text where a 'd' stands nine bytes before a '_', in ascending order: every
// keyword's "durmo_res_" part begins at one of them. Windows lists them a few hundred at a time,
// reading the windows in a loop of its own (a search mostly finds its keyword at the very next
// place, so the searches run through a list instead of the windows); with a TextCopy it copies
// the text a chunk at a time ahead of the windows it reads.
template <class K>
class Windows {
 public:
  static constexpr size_t kListed = 256;              // places listed at a time, at least
  static constexpr size_t kRoom = kListed + kWindow;  // the room a list needs

  Windows(char* text, size_t length, size_t readable, TextCopy copy)
      : text_(text), length_(length), readable_(readable), copy_(copy) {
    Ready(copy.source != nullptr && copy.size != 0 ? 0 : SIZE_MAX);
  }

  // Lists the places of the next windows into places[0, kRoom), until kListed or more are listed
  // or the text ends. Returns how many; 0 when no place is left.
  __attribute__((noinline)) size_t List(size_t* places) {
    size_t listed = 0;
    while (listed < kListed && next_ < length_) {
      const size_t base = next_;
      next_ += kWindow;
      // The window's places and the keywords that begin there lie below base + 128.
      Ready(base + 2 * kWindow);
      if (next_ <= length_ && ready_ >= base + 2 * kWindow) {
        listed += ListWindow(places + listed, base, K::template Pair<9>(text_ + base, 'd', '_'));
        continue;
      }
      // The end of the text: everything is in place, and nothing at or behind length_ is read.
      uint64_t bits = 0;
      for (size_t j = 0; j < kWindow && base + j + 10 <= length_; ++j) {
        if (text_[base + j] == 'd' && text_[base + j + 9] == '_') bits |= uint64_t{1} << j;
      }
      listed += ListWindow(places + listed, base, bits);
    }
    return listed;
  }

  // Copies the rest of the text, if any.
  void CopyRest() { Ready(SIZE_MAX); }

 private:
  // Copies until text[0, need) is in place or everything is.
  void Ready(size_t need) {
    while (ready_ < need && copied_ < copy_.size) {
      const size_t chunk = copy_.chunk != 0 ? copy_.chunk : kCopyChunk;
      const size_t n = copy_.size - copied_ < chunk ? copy_.size - copied_ : chunk;
      memcpy(text_ + copied_, copy_.source + copied_, n);
      copied_ += n;
      ready_ = copied_;
    }
    if (copied_ == copy_.size) ready_ = readable_;
  }

  // Writes the places of `bits` (bit j: place base + j) to out and returns how many. The first
  // four are written whether they exist or not (a window mostly holds one or two); only the real
  // ones count.
  static RARO_SCAN_INLINE size_t ListWindow(size_t* out, size_t base, uint64_t bits) {
    const size_t n = BitCount(bits);
    constexpr uint64_t kStop = uint64_t{1} << 63;  // keeps the lowest bit defined when none is left
    for (size_t k = 0; k < 4; ++k) {
      out[k] = base + LowestBit(bits | kStop);
      bits &= bits - 1;
    }
    for (size_t k = 4; k < n; ++k) {
      out[k] = base + LowestBit(bits);
      bits &= bits - 1;
    }
    return n;
  }

  char* text_;
  size_t length_;
  size_t readable_;
  TextCopy copy_;
  size_t ready_ = 0;  // text[0, ready_) is in place
  size_t copied_ = 0;
  size_t next_ = 0;  // the next window
};

// The searches' cursor over the listed places: a value that lives in registers, reaching the
// windows and the list through pointers.
template <class K>
class Places {
 public:
  Places(const char* text, size_t length, Windows<K>* windows, size_t* list)
      : text_(text), length_(length), windows_(windows), list_(list) {}

  // The place not passed over yet, or kNone when there is none before the end of the text.
  RARO_SCAN_INLINE size_t Peek() {
    if (at_ == listed_) {
      at_ = 0;
      listed_ = windows_->List(list_);
      if (listed_ == 0) return kNone;
    }
    return list_[at_];
  }
  RARO_SCAN_INLINE void Pass() { ++at_; }

  // Whether the keyword Kw stands with its "durmo_res_" part at place c, whole inside the text.
  template <class Kw>
  RARO_SCAN_INLINE bool Holds(size_t c) const {
    if (c < Kw::kLead) return false;
    const size_t at = c - Kw::kLead;
    return Kw::kSize <= length_ - at && SameBytes<Kw::kSize>(text_ + at, Kw::kBytes);
  }

  // The first position at or after `from` where Kw begins, or kNone. Places behind the one last
  // peeked at are not looked at again: no search starts in front of the keyword found last.
  template <class Kw>
  RARO_SCAN_INLINE size_t Find(size_t from) {
    for (size_t c; (c = Peek()) != kNone; Pass()) {
      if (c >= from + Kw::kLead && Holds<Kw>(c)) return c - Kw::kLead;
    }
    return kNone;
  }

 private:
  const char* text_;
  size_t length_;
  Windows<K>* windows_;
  size_t* list_;
  size_t at_ = 0;  // list_[at_] is the place not passed over yet
  size_t listed_ = 0;
};

// Cuts the section whose start keyword is the first at or after `from` (see CutTextBlocks).
// Returns the position of its end keyword, or kNone when either keyword is missing.
template <class Start, class End, class K>
RARO_SCAN_INLINE size_t CutSection(Places<K>& places, char* text, size_t from, char** section,
                                   uint32_t* length) {
  const size_t start = places.template Find<Start>(from);
  if (start == kNone) return kNone;
  const size_t begin = start + Start::kSize;
  // The end keyword cannot begin inside the start keyword, whose only 'd' is its first byte.
  const size_t end = places.template Find<End>(begin);
  if (end == kNone) return kNone;
  // The two bytes in front of the end keyword are the writer's CR LF; a shorter section is empty.
  const size_t span = end - begin;
  const size_t n = span >= 2 ? span - 2 : 0;
  text[begin + n] = '\0';
  *section = text + begin;
  *length = static_cast<uint32_t>(n);
  return end;
}

template <class K>
int64_t CutTextBlocksWith(char* text, size_t length, size_t readable, TextCopy copy,
                          DictEntry* table, uint32_t slots) {
  Windows<K> windows(text, length, readable, copy);
  size_t list[Windows<K>::kRoom];
  Places<K> places(text, length, &windows, list);
  int64_t blocks = 0;
  size_t p = 0;
  while (blocks < slots) {
    const size_t marker = places.template Find<BlockMarker>(p);
    if (marker == kNone) break;
    // Made whole here (its padding zero too) and stored at once, so the table need not be
    // cleared first.
    DictEntry entry{};
    // No keyword begins inside a marker: its only 'd' is that of its own "durmo_res_".
    size_t end = CutSection<EngStart, EngEnd>(places, text, marker + BlockMarker::kSize,
                                              &entry.eng, &entry.eng_len);
    if (end != kNone) {
      end = CutSection<ChiStart, ChiEnd>(places, text, end + 1, &entry.chi, &entry.chi_len);
    }
    if (end != kNone) {
      end = CutSection<RemarkStart, RemarkEnd>(places, text, end + 1, &entry.remark,
                                               &entry.remark_len);
    }
    if (end == kNone) {
      blocks = -1;
      break;
    }
    table[blocks] = entry;
    p = end + 1;
    ++blocks;
  }
  windows.CopyRest();
  return blocks;
}

}  // namespace keyword_passes
}  // namespace

// The two passes for one kernel.
struct KeywordPasses {
  TextExtent (*measure)(const char* text, size_t limit);
  int64_t (*cut)(char* text, size_t length, size_t readable, TextCopy copy, DictEntry* table,
                 uint32_t slots);
};

namespace {
template <class K>
KeywordPasses PassesWith() {
  return {&keyword_passes::MeasureTextWith<K>, &keyword_passes::CutTextBlocksWith<K>};
}
}  // namespace

// The SSE2 and AVX2 passes (keyword_scan_sse2.cpp, keyword_scan_avx2.cpp), defined on x86 only;
// run them only where the processor has the instructions.
KeywordPasses Sse2Passes();
KeywordPasses Avx2Passes();
