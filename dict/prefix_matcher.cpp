// The prefix matcher: a key that arrives piece by piece receives its translation slice by slice,
// each slice cut on whole GBK characters.
#include <cstdint>
#include <cstring>

#include "dict/KeySearch.h"
#include "raro_rev/VPHStringDict.h"

namespace {

bool IsGbkLead(unsigned char a) { return a >= 0x81 && a <= 0xFE; }
bool IsGbkTrail(unsigned char b) { return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFE); }

// How many bytes of `text` go into a slice for `bound`: a double-byte character that starts
// before the bound is taken whole, and the walk stops at the text's NUL.
uint32_t SliceLength(const char* text, uint32_t bound) {
  const unsigned char* t = reinterpret_cast<const unsigned char*>(text);
  uint32_t i = 0;
  while (i < bound) {
    if (IsGbkLead(t[i]) && IsGbkTrail(t[i + 1])) {
      i += 2;
    } else if (t[i] == 0) {
      break;
    } else {
      ++i;
    }
  }
  return i;
}

const char* SkipSpaces(const char* p) {
  while (*p == ' ') ++p;
  return p;
}

bool BeginsWith(const char* text, const char* prefix, uint32_t n) {
  return std::strncmp(text, prefix, n) == 0;
}

// Writes `length` bytes of `text` and a NUL when they fit `size`; false, nothing written, if not.
bool CopySlice(const char* text, size_t length, char* output, uint32_t size) {
  if (length >= size) return false;
  std::memcpy(output, text, length);
  output[length] = '\0';
  return true;
}

}  // namespace

int32_t VPHStringDict::MatchNextPrefix(const char* piece, char* output, uint32_t size) {
  if (piece == nullptr || output == nullptr || size == 0) return 0;
  // The piece's trimmed span, read where it stands: the caller's text is never written.
  const KeySpan span = TrimmedSpan(piece);
  const char* p = span.key;
  const uint32_t n = static_cast<uint32_t>(span.length);

  int32_t result = 0;
  if (*cursor_key == '\0') {
    // Only the first key that sorts after the piece can begin with it. Without a table
    // (a released dictionary keeps its old count) nothing matches.
    uint32_t lo = 0;
    if (entries != nullptr && !SearchKeySpan(*this, p, n, &lo) && lo < count &&
        BeginsWith(entries[lo].eng, p, n)) {
      const DictEntry& entry = entries[lo];
      const uint32_t i = SliceLength(entry.chi, n);
      if (CopySlice(entry.chi, i, output, size)) {
        // Spaces that end the key leave the cursor at the key's end: idle, the rest unsent.
        cursor_key = SkipSpaces(entry.eng + n);
        cursor_text = entry.chi + i;
        result = 1;
      }
    }
  } else if (BeginsWith(cursor_key, p, n)) {
    const char* rest = SkipSpaces(cursor_key + n);
    if (*rest == '\0') {
      if (CopySlice(cursor_text, std::strlen(cursor_text), output, size)) {
        MakeCursorIdle();
        result = 2;
      }
    } else {
      const uint32_t i = SliceLength(cursor_text, n);
      if (CopySlice(cursor_text, i, output, size)) {
        cursor_key = rest;
        cursor_text += i;
        result = 1;
      }
    }
  }
  if (result == 0) MakeCursorIdle();
  return result;
}
