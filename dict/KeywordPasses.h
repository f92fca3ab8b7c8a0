// The two passes of KeywordScan.h over a kernel that finds bytes in 64-byte windows. Included
// only by the files that instantiate them for a kernel (keyword_scan.cpp, keyword_scan_sse2.cpp,
// keyword_scan_avx2.cpp).
//
// A kernel K has, for a window at p:
//   static bool HasZero(const char* p);    whether p[0, 64) holds a zero byte
//   template <size_t kGap>
//   static uint64_t Pair(const char* p, char a, char b);
//                                          bit j set where p[j] == a and p[j + kGap] == b,
//                                          j < 64; reads p[0, 64 + kGap)
//   static void Copy(char* to, const char* from, size_t n);
//                                          copies n bytes; the vector kernels store past the
//                                          cache (a store that skips the cache does not first
//                                          read the line it fills; the searches read each byte
//                                          once, and that runs at the same speed from memory)
//   static void EndCopies();               makes the copies' stores visible to other threads
//                                          as ordinary stores are
//
// The passes have internal linkage: the SSE2 and AVX2 files are compiled for other instruction
// sets than the rest, and none of their code may stand in for code of another file at link time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "dict/CompilerHints.h"
#include "dict/KeywordScan.h"
#include "dict/TextKeywords.h"
#include "dict/TextLoadObserver.h"
#include "raro_rev/VPHStringDict.h"

namespace {
namespace keyword_passes {

// The passes' small functions are inlined into each pass, so that the cursor lives in registers.
#define RARO_SCAN_INLINE RARO_FORCE_INLINE

constexpr size_t kWindow = 64;
constexpr size_t kNone = SIZE_MAX;
// Bytes copied ahead of the searches at a time: well inside the second-level cache.
constexpr size_t kCopyChunk = 64 * 1024;
// Bytes copied with each block cut: more than most blocks hold.
constexpr size_t kCopyStep = 256;
constexpr size_t kCopyAhead = 4096;

// A kernel's mask of a window (bit k for the place at offset k) is walked in parts of a machine
// word: on a 32-bit target a 64-bit mask is a pair of registers, and every step on it several
// instructions, so there its two halves are walked one after the other.
#if UINTPTR_MAX > 0xffffffffu
using MaskPart = uint64_t;
#else
using MaskPart = uint32_t;
#endif
constexpr unsigned kMaskParts = 64 / (8 * sizeof(MaskPart));
constexpr size_t kMaskPartBytes = 8 * sizeof(MaskPart);  // the places of one part

// Part `part` (0 to kMaskParts - 1) of a window's mask: the places from part * kMaskPartBytes.
RARO_SCAN_INLINE MaskPart PartOfMask(uint64_t mask, unsigned part) {
  return static_cast<MaskPart>(mask >> (part * kMaskPartBytes));
}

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

// The keyword of the observer's enumeration that Kw is (the pairs stand for their first).
template <class Kw>
constexpr TextKeyword KeywordOf() {
  int k = 0;
  while (kTextKeywordBytes[k] != Kw::kBytes) ++k;
  return static_cast<TextKeyword>(k);
}

RARO_SCAN_INLINE uint64_t Word(const char* p) {
  uint64_t w;
  memcpy(&w, p, sizeof(w));
  return w;
}

// Copies n bytes from `from` to `to`: the whole 64-byte lines of `to` by `line`(to, from) (a
// kernel's stores past the cache), the part lines at either end by memcpy (a store past the
// cache into part of a line would cost a read of that line from memory).
template <class CopyLine>
RARO_SCAN_INLINE void CopyByLines(char* to, const char* from, size_t n, CopyLine line) {
  const size_t head = (64 - reinterpret_cast<uintptr_t>(to) % 64) % 64;
  if (n < head + 64) return static_cast<void>(memcpy(to, from, n));
  memcpy(to, from, head);
  size_t i = head;
  for (; i + 64 <= n; i += 64) line(to + i, from + i);
  memcpy(to + i, from + i, n - i);
}

// Whether one of the eight bytes of `w` is `c`.
RARO_SCAN_INLINE bool HasByte(uint64_t w, char c) {
  const uint64_t x = w ^ (0x0101010101010101u * static_cast<unsigned char>(c));
  return ((x - 0x0101010101010101u) & ~x & 0x8080808080808080u) != 0;
}

// Whether a[0, n) equals b[0, n), by overlapping 8-byte words (8 <= n <= 64). (Vector compares
// were slower here: their result reaches a branch later.)
template <size_t n>
RARO_SCAN_INLINE bool SameBytes(const char* a, const char* b) {
  static_assert(n >= 8 && n <= 64, "keywords are 15 to 26 bytes, pairs up to 45");
  uint64_t diff = Word(a + n - 8) ^ Word(b + n - 8);
  RARO_UNROLL_8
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
// select the places, the whole marker is compared there. A window (or a part of its mask) holds
// one place or none but for rare exceptions, so the first place is compared without a branch.
// Reads text[at, at + 78).
template <class K>
RARO_SCAN_INLINE size_t CountMarkersInWindow(const char* text, size_t at) {
  constexpr MaskPart kStop = MaskPart{1} << (kMaskPartBytes - 1);  // a place when there is none
  const uint64_t mask = K::template Pair<12>(text + at + 2, 'd', '.');
  size_t markers = 0;
  RARO_UNROLL_8
  for (unsigned part = 0; part < kMaskParts; ++part) {
    const char* places = text + at + part * kMaskPartBytes;
    MaskPart bits = PartOfMask(mask, part);
    markers += static_cast<size_t>(bits != 0) &
               SameBytes<BlockMarker::kSize>(places + LowestBit(bits | kStop), BlockMarker::kBytes);
    for (bits &= bits - 1; bits != 0; bits &= bits - 1) {
      markers += SameBytes<BlockMarker::kSize>(places + LowestBit(bits), BlockMarker::kBytes);
    }
  }
  return markers;
}

// MeasureText of text[0, limit), all of which is readable, for kernel K: the text is taken in
// 64-byte blocks aligned in memory, each checked for a NUL before its markers are counted, so
// that no comparison reads behind the NUL; a block may be read behind it, never at or beyond
// `limit`.
template <class K>
TextExtent MeasureReadableText(const char* text, size_t limit) {
  const uintptr_t misalignment = reinterpret_cast<uintptr_t>(text) % kWindow;
  const size_t head = misalignment == 0 ? 0 : kWindow - misalignment;
  size_t i = 0;
  for (; i < head; ++i) {
    if (i == limit || text[i] == '\0') return {i, CountMarkersBytewise(text, 0, i)};
  }
  size_t markers = 0;
  size_t counted = 0;  // the markers that begin below `counted` are counted
  if (limit - i >= 2 * kWindow && !K::HasZero(text + i)) {
    // The markers that begin in the head end inside the first block, which holds no NUL.
    markers = CountMarkersBytewise(text, 0, i + BlockMarker::kSize - 1);
    // text[i, i + 64) holds no NUL.
    while (limit - i >= 2 * kWindow && !K::HasZero(text + i + kWindow)) {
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

// Bytes of a string that MeasureString asks the C library's memchr for its NUL at a time: the
// counting then reads them again from the first-level cache.
constexpr size_t kMeasureChunk = 16 * 1024;
// The bytes CountMarkersInWindow reads from its window's start.
constexpr size_t kCountedWindowReach = 2 + kWindow + 12;

// MeasureText of a NUL-terminated string, for kernel K. Its NUL is found by memchr, which reads
// as if byte by byte and stops at the first match (C11), a chunk at a time, and markers are
// counted only in the bytes the chunks have shown to be the string's. So nothing behind the NUL
// is read, by this code or by the C library's rule: a string that ends where its allocation or
// its page does is measured as safely as by strlen.
template <class K>
TextExtent MeasureString(const char* text) {
  size_t markers = 0;
  size_t counted = 0;  // the markers that begin below `counted` are counted
  size_t known = 0;    // text[0, known) holds no NUL
  for (;;) {
    const char* nul = static_cast<const char*>(memchr(text + known, '\0', kMeasureChunk));
    const size_t end = nul != nullptr ? static_cast<size_t>(nul - text) : known + kMeasureChunk;
    while (end - counted >= kCountedWindowReach) {
      // The next chunk's lines are asked for while this one is counted, so that its memchr
      // finds them in the cache. (A prefetch reads nothing and never faults.)
      PrefetchForRead(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(text) + counted +
                                                    kMeasureChunk));
      markers += CountMarkersInWindow<K>(text, counted);
      counted += kWindow;
    }
    if (nul != nullptr) return {end, markers + CountMarkersBytewise(text, counted, end)};
    known = end;
  }
}

template <class K>
TextExtent MeasureTextWith(const char* text, size_t limit) {
  return limit == SIZE_MAX ? MeasureString<K>(text) : MeasureReadableText<K>(text, limit);
}

// Two keywords that the writer puts one right behind the other.
template <const char* kText, size_t kLength>
struct KeywordPair {
  static constexpr const char* kBytes = kText;
  static constexpr size_t kSize = kLength - 1;
};

constexpr char kEngEndChiStart[] = "durmo_res_ENG_End\r\ndurmo_res_CHI_Start\r\n";
constexpr char kChiEndRemarkStart[] = "durmo_res_CHI_End\r\ndurmo_res_Remark00_Start\r\n";
constexpr char kRemarkEndMarker[] = "durmo_res_Remark00_End\r\n\r\ndurmo_res_No.";
using EngEndChiStart = KeywordPair<kEngEndChiStart, sizeof(kEngEndChiStart)>;
using ChiEndRemarkStart = KeywordPair<kChiEndRemarkStart, sizeof(kChiEndRemarkStart)>;
using RemarkEndMarker = KeywordPair<kRemarkEndMarker, sizeof(kRemarkEndMarker)>;

constexpr bool Joins(const char* joined, const char* first, const char* second) {
  while (*first != '\0') {
    if (*joined++ != *first++) return false;
  }
  while (*second != '\0') {
    if (*joined++ != *second++) return false;
  }
  return *joined == '\0';
}
static_assert(Joins(kEngEndChiStart, kTXTEngEnd, kTXTChiStart), "the ENG end, CHI start pair");
static_assert(Joins(kChiEndRemarkStart, kTXTChiEnd, kTXTRemarkStart), "the CHI end pair");
static_assert(Joins(kRemarkEndMarker, kTXTRemarkEnd, kTXTMarker), "the Remark00 end pair");

// The length of the chunk of a copy at `copied` (of `size` bytes into `text`, `chunk` bytes at a
// time, 0: kCopyChunk): a chunk short of the end ends on a 64-byte line of the text.
RARO_SCAN_INLINE size_t CopyChunkAt(const char* text, size_t copied, size_t size, size_t chunk) {
  const size_t most = chunk != 0 ? chunk : kCopyChunk;
  size_t n = size - copied < most ? size - copied : most;
  if (copied + n < size && n > 64) n -= reinterpret_cast<uintptr_t>(text + copied + n) % 64;
  return n;
}

// Copies n bytes to text + at from source + at: past the cache (kernel K's stores) or not.
template <class K>
RARO_SCAN_INLINE void CopyText(char* text, const char* source, size_t at, size_t n,
                               bool past_cache) {
  if (past_cache) {
    K::Copy(text + at, source + at, n);
  } else {
    memcpy(text + at, source + at, n);
  }
}

// The text as the searches see it. A search looks at the places where a 'd' stands nine bytes
// before a '_', a 64-byte window at a time from its start point: every keyword's "durmo_res_"
// part begins at one of them, and the places in between are rare, so a search mostly ends in the
// first window it reads. With a TextCopy the text is copied a chunk at a time ahead of the
// searches. With kObserved, every keyword a search meets and does not take goes to the observer
// (the instantiation without it has none of that code).
// The observer and the block being cut, for the observed searches; nothing (an empty base) for
// the others, so that their searcher is what it would be without observers.
template <bool kObserved>
struct SearchReports {
  explicit SearchReports(TextLoadObserver*) {}
};
template <>
struct SearchReports<true> {
  explicit SearchReports(TextLoadObserver* observer) : observer_(observer) {}
  // The block whose keywords the next searches look for.
  void SetBlock(uint32_t block) { block_ = block; }
  TextLoadObserver* observer_;
  uint32_t block_ = 0;
};

template <class K, bool kObserved = false>
class Searcher : public SearchReports<kObserved> {
 public:
  Searcher(char* text, size_t length, size_t readable, TextCopy copy,
           TextLoadObserver* observer = nullptr)
      : SearchReports<kObserved>(observer),
        text_(text),
        length_(length),
        readable_(readable),
        copy_(copy) {
    Ready(copy.source != nullptr && copy.size != 0 ? 0 : SIZE_MAX);
  }

  Searcher(const Searcher&) = delete;
  Searcher& operator=(const Searcher&) = delete;

  // Whether Kw (a keyword or a pair) stands at `at` (at most length), whole inside the text.
  // text[at, at + 64 + Kw::kSize) must be in place where it is readable.
  template <class Kw>
  RARO_SCAN_INLINE bool Holds(size_t at) const {
    return Kw::kSize <= length_ - at && SameBytes<Kw::kSize>(text_ + at, Kw::kBytes);
  }

  // The first position at or after `from` (at most length) where Kw begins, or kNone.
  template <class Kw>
  RARO_SCAN_INLINE size_t Find(size_t from) {
    const char* text = text_;
    size_t p = from + Kw::kLead;  // the place of Kw's 'd' when it begins at `from`
    // A window's places, and the keywords that begin at them, lie below p + 128.
    while (p + kWindow <= length_) {
      if (ready_ < p + 2 * kWindow) {
        Ready(p + 2 * kWindow);
        if (ready_ < p + 2 * kWindow) break;
      }
      const uint64_t mask = K::template Pair<9>(text + p, 'd', '_');
      RARO_UNROLL_8
      for (unsigned part = 0; part < kMaskParts; ++part) {
        const size_t places = p + part * kMaskPartBytes - Kw::kLead;
        for (MaskPart bits = PartOfMask(mask, part); bits != 0; bits &= bits - 1) {
          const size_t at = places + LowestBit(bits);
          if (Holds<Kw>(at)) return at;
          if constexpr (kObserved) Met<Kw>(at + Kw::kLead);
        }
      }
      p += kWindow;
    }
    // The end of the text: everything is in place, and nothing at or behind length is read.
    Ready(SIZE_MAX);
    for (; p + 10 <= length_; ++p) {
      if (text[p] != 'd' || text[p + 9] != '_') continue;
      if (Holds<Kw>(p - Kw::kLead)) return p - Kw::kLead;
      if constexpr (kObserved) Met<Kw>(p);
    }
    return kNone;
  }

  // Find<Kw>(from) where the writer puts Kw at `at`, 8 to 16 bytes behind `from`: when Kw stands
  // there and no 'd' (with which Kw begins) lies in between, no earlier one can begin.
  template <class Kw>
  RARO_SCAN_INLINE size_t FindAt(size_t from, size_t at) {
    static_assert(Kw::kLead == 0, "the keyword begins with its 'd'");
    if (ready_ < at + 2 * kWindow) Ready(at + 2 * kWindow);
    // Kw whole inside the text there puts the bytes in between inside it too.
    if (at <= length_ && Holds<Kw>(at) && !HasByte(Word(text_ + from), 'd') &&
        !HasByte(Word(text_ + at - 8), 'd')) {
      return at;
    }
    return Find<Kw>(from);
  }

  // Copies the next kCopyStep bytes of the text, if any are left: called once a block, so that
  // the copy's memory traffic runs while the searches compute, and the copy stays ahead of them.
  RARO_SCAN_INLINE void CopyStep() {
    if (copied_ + kCopyStep > copy_.size ||
        reinterpret_cast<uintptr_t>(text_ + copied_) % 64 != 0) {
      return;
    }
    // The source is asked for well ahead: a step's loads would otherwise each wait for memory.
    for (size_t line = 0; line < kCopyStep; line += 64) {
      PrefetchForRead(copy_.source + copied_ + kCopyAhead + line);
    }
    CopyBytes(copied_, kCopyStep);
    copied_ += kCopyStep;
    ready_ = copied_;
  }

  // Copies the rest of the text, if any, and ends the copies.
  void CopyRest() {
    Ready(SIZE_MAX);
    K::EndCopies();
  }

 private:
  // Tells the observer of the keyword, if any, whose "durmo_res_" begins at `place`: a search for
  // Kw met it there. Only the observed instantiation has it. A "durmo_res_" that begins no
  // keyword (the trailer, a misspelling) is not told.
  template <class Kw>
  void Met(size_t place) {
    TextKeyword met = TextKeyword::kMarker;
    size_t at = 0;
    if (KeywordAt<BlockMarker, EngStart, EngEnd, ChiStart, ChiEnd, RemarkStart, RemarkEnd>(
            place, &met, &at)) {
      this->observer_->PassedOver(this->block_, KeywordOf<Kw>(), met, at);
    }
  }

  // Whether one of Kws begins kLead bytes in front of `place`: the first that does, with where.
  template <class... Kws>
  bool KeywordAt(size_t place, TextKeyword* met, size_t* at) const {
    return ((place >= Kws::kLead && Holds<Kws>(place - Kws::kLead) &&
             (*met = KeywordOf<Kws>(), *at = place - Kws::kLead, true)) ||
            ...);
  }

  RARO_SCAN_INLINE void CopyBytes(size_t at, size_t n) {
    CopyText<K>(text_, copy_.source, at, n, copy_.past_cache);
  }

  // Copies until text[0, need) is in place or everything is.
  RARO_NOINLINE void Ready(size_t need) {
    while (ready_ < need && copied_ < copy_.size) {
      const size_t n = CopyChunkAt(text_, copied_, copy_.size, copy_.chunk);
      CopyBytes(copied_, n);
      copied_ += n;
      ready_ = copied_;
    }
    if (copied_ == copy_.size) ready_ = readable_;
  }

  char* text_;
  size_t length_;
  size_t readable_;
  TextCopy copy_;
  size_t ready_ = 0;  // text[0, ready_) is in place
  size_t copied_ = 0;
};

// Cuts the section whose text begins at `begin` and whose end keyword is at `end` (see
// CutTextBlocks).
RARO_SCAN_INLINE void CutSection(char* text, size_t begin, size_t end, char** section,
                                 uint32_t* length) {
  // The two bytes in front of the end keyword are the writer's CR LF; a shorter section is empty.
  const size_t span = end - begin;
  const size_t n = span >= 2 ? span - 2 : 0;
  text[begin + n] = '\0';
  *section = text + begin;
  *length = static_cast<uint32_t>(n);
}

// The parse's searches, each from the start point the format gives, with two shortcuts that give
// the same positions:
// - A search may begin behind the bytes of the keyword found last where no keyword can begin
//   among them: a keyword begins with its "durmo_res_" 'd' (two bytes in front of it for a
//   marker), and the only other 'd' in a keyword is that of "End", followed by CR LF.
// - Where an end keyword and the keyword searched next stand one right behind the other, as the
//   writer puts them, the second is the first from one byte into the end keyword: by the same
//   token none begins in between (a marker's CR LF can be the end keyword's own, but then the
//   pair is not there as written).
// The first position from one byte into the end keyword at `end` where Next begins (see below).
// (End stands at `end`, as the search that found it made sure, so only Next is compared.)
template <class Pair, class End, class Next, class Searcher>
RARO_SCAN_INLINE size_t Behind(Searcher& text, size_t end) {
  static_assert(Pair::kSize == End::kSize + Next::kSize, "the pair is End, then Next");
  if (text.template Holds<Next>(end + End::kSize)) return end + End::kSize;
  return text.template Find<Next>(end + 1);
}

// Where each search of the parse began, and what it sought, for the observer: kept only with
// kObserved.
template <bool kObserved>
struct ParseTrace {
  void Seek(TextKeyword, size_t) {}
  void Found(size_t) {}
};
template <>
struct ParseTrace<true> {
  TextKeyword sought = TextKeyword::kMarker;
  size_t from = 0;
  TextBlockPlaces places{};
  void Seek(TextKeyword keyword, size_t at) { sought = keyword, from = at; }
  // Where the keyword sought stands.
  void Found(size_t at) {
    const int k = static_cast<int>(sought);
    if (k == 0) places.marker = at;
    else if (k % 2 == 1) places.start[k / 2] = at;
    else places.end[k / 2 - 1] = at;
  }
};

template <class K, bool kObserved = false>
int64_t CutTextBlocksWith(char* text, size_t length, size_t readable, TextCopy copy,
                          DictEntry* table, uint32_t slots, TextLoadObserver* observer = nullptr) {
  Searcher<K, kObserved> searcher(text, length, readable, copy, observer);
  ParseTrace<kObserved> trace;
  int64_t blocks = 0;
  size_t marker = searcher.template Find<BlockMarker>(0);
  while (blocks < slots && marker != kNone) {
    trace.Found(marker);
    // Made whole here (its padding zero too) and stored at once, so the table need not be
    // cleared first.
    DictEntry entry{};
    // The writer puts the block's number (8 digits) and CR LF between the marker and ENG start.
    trace.Seek(TextKeyword::kEngStart, marker + BlockMarker::kSize);
    size_t start = searcher.template FindAt<EngStart>(marker + BlockMarker::kSize,
                                                       marker + BlockMarker::kSize + 10);
    if (start == kNone) break;
    trace.Found(start);
    trace.Seek(TextKeyword::kEngEnd, start + EngStart::kSize);
    size_t end = searcher.template Find<EngEnd>(start + EngStart::kSize);
    if (end == kNone) break;
    trace.Found(end);
    CutSection(text, start + EngStart::kSize, end, &entry.eng, &entry.eng_len);

    trace.Seek(TextKeyword::kChiStart, end + 1);
    start = Behind<EngEndChiStart, EngEnd, ChiStart>(searcher, end);
    if (start == kNone) break;
    trace.Found(start);
    trace.Seek(TextKeyword::kChiEnd, start + ChiStart::kSize);
    end = searcher.template Find<ChiEnd>(start + ChiStart::kSize);
    if (end == kNone) break;
    trace.Found(end);
    CutSection(text, start + ChiStart::kSize, end, &entry.chi, &entry.chi_len);

    trace.Seek(TextKeyword::kRemarkStart, end + 1);
    start = Behind<ChiEndRemarkStart, ChiEnd, RemarkStart>(searcher, end);
    if (start == kNone) break;
    trace.Found(start);
    trace.Seek(TextKeyword::kRemarkEnd, start + RemarkStart::kSize);
    end = searcher.template Find<RemarkEnd>(start + RemarkStart::kSize);
    if (end == kNone) break;
    trace.Found(end);
    CutSection(text, start + RemarkStart::kSize, end, &entry.remark, &entry.remark_len);

    table[blocks++] = entry;
    if constexpr (kObserved) {
      observer->Cut(static_cast<uint32_t>(blocks - 1), trace.places);
      searcher.SetBlock(static_cast<uint32_t>(blocks));
      trace.Seek(TextKeyword::kMarker, end + 1);
    }
    searcher.CopyStep();
    marker = Behind<RemarkEndMarker, RemarkEnd, BlockMarker>(searcher, end);
  }
  // The loop left early when a block lacks a keyword.
  if (blocks < slots && marker != kNone) {
    if constexpr (kObserved) {
      observer->Stopped(static_cast<uint32_t>(blocks), trace.sought, trace.from);
    }
    blocks = -1;
  }
  searcher.CopyRest();
  return blocks;
}

template <class K>
int64_t CutTextBlocksUnobserved(char* text, size_t length, size_t readable, TextCopy copy,
                                DictEntry* table, uint32_t slots) {
  return CutTextBlocksWith<K, false>(text, length, readable, copy, table, slots, nullptr);
}

}  // namespace keyword_passes
}  // namespace

// The two passes for one kernel.
struct KeywordPasses {
  TextExtent (*measure)(const char* text, size_t limit);
  int64_t (*cut)(char* text, size_t length, size_t readable, TextCopy copy, DictEntry* table,
                 uint32_t slots);
  // `cut` that tells an observer what it does (TextLoadObserver.h).
  int64_t (*cut_observed)(char* text, size_t length, size_t readable, TextCopy copy,
                          DictEntry* table, uint32_t slots, TextLoadObserver* observer);
};

namespace {
template <class K>
KeywordPasses PassesWith() {
  return {&keyword_passes::MeasureTextWith<K>, &keyword_passes::CutTextBlocksUnobserved<K>,
          &keyword_passes::CutTextBlocksWith<K, true>};
}
}  // namespace

// The SSE2 and AVX2 passes (keyword_scan_sse2.cpp, keyword_scan_avx2.cpp), defined on x86 only;
// run them only where the processor has the instructions.
KeywordPasses Sse2Passes();
KeywordPasses Avx2Passes();
