// What the text loader does, told as it goes: for each block, where its marker and each
// section's keywords stand; every keyword a search met and did not take (passed over); and where
// the load stopped. The tool's check reports from this, so it names what the loader itself did.
//
// Internal to the library: the module exports none of it. The loaders of VPHStringDict run with
// no observer; the observed ones are separate instantiations of the same passes, so an absent
// observer costs the load nothing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dict/KeywordScan.h"
#include "dict/TextKeywords.h"
#include "raro_rev/VPHStringDict.h"

// The keywords of the text format (TextKeywords.h), in the order a block holds them.
enum class TextKeyword : uint8_t {
  kMarker,
  kEngStart,
  kEngEnd,
  kChiStart,
  kChiEnd,
  kRemarkStart,
  kRemarkEnd
};
constexpr int kTextKeywordCount = 7;

// The keywords' bytes, CR and LF included, NUL-terminated, in the order of TextKeyword.
constexpr const char* kTextKeywordBytes[kTextKeywordCount] = {
    kTXTMarker, kTXTEngStart, kTXTEngEnd, kTXTChiStart, kTXTChiEnd, kTXTRemarkStart,
    kTXTRemarkEnd};

// The keyword's bytes (kTextKeywordBytes), for code outside the library.
const char* TextKeywordBytes(TextKeyword keyword);

// Whether `keyword` ends a section (ENG, CHI or Remark00 end).
constexpr bool EndsSection(TextKeyword keyword) {
  return keyword == TextKeyword::kEngEnd || keyword == TextKeyword::kChiEnd ||
         keyword == TextKeyword::kRemarkEnd;
}

// Where the keywords of one block that loaded stand: byte offsets into the text. Section s is
// ENG (0), CHI (1) or Remark00 (2).
struct TextBlockPlaces {
  size_t marker;
  size_t start[3];
  size_t end[3];
};

class TextLoadObserver {
 public:
  virtual ~TextLoadObserver() = default;
  // The counting pass: the text's length (up to its first NUL) and the block markers in it. Told
  // before the parse, which is skipped when `markers` is 0.
  virtual void Measured(size_t length, size_t markers) = 0;
  // The search for `sought`, block `block`'s (counted from 0), met `met` at `offset` and went on.
  // When `sought` ends a section, `met` lies inside that section's text. Told in order of offset.
  virtual void PassedOver(uint32_t block, TextKeyword sought, TextKeyword met, size_t offset) = 0;
  // Block `block` was cut whole, its keywords at `places`.
  virtual void Cut(uint32_t block, const TextBlockPlaces& places) = 0;
  // The load stopped: block `block` has no `missing` from offset `from` to the end of the text,
  // and the whole load returns 0.
  virtual void Stopped(uint32_t block, TextKeyword missing, size_t from) = 0;
};

// LoadFromTXTFileA(name) and LoadFromTXTBuffer(text), telling `observer` (null: none) what the
// load does. Same results and state as the methods.
int32_t LoadTXTFileObserved(VPHStringDict& dict, const char* name, TextLoadObserver* observer);
int32_t LoadTXTBufferObserved(VPHStringDict& dict, const char* text, TextLoadObserver* observer);

// CutTextBlocks (KeywordScan.h) telling `observer` what it does; with a null observer, the
// unobserved cut.
int64_t CutTextBlocksObserved(char* text, size_t length, size_t readable, TextCopy copy,
                              DictEntry* table, uint32_t slots, ScanKernel kernel,
                              TextLoadObserver* observer);
