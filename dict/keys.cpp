// Key rules shared by the lookups, AddEntry and the prefix matcher: trimming, ordering, search.
#include <cstdint>
#include <cstring>

#include "dict/KeySearch.h"
#include "raro_rev/VPHStringDict.h"

char* TrimSpaces(char* text, int mode, uint32_t* length) {
  if (text == nullptr) return nullptr;
  size_t n = std::strlen(text);
  while (n >= 1 && text[n - 1] == ' ') text[--n] = '\0';
  if (n == 0) {
    if (length != nullptr) *length = 0;
    return text;
  }
  if (mode != 0 && mode != 1) return nullptr;
  char* p = text;
  while (*p == ' ') {
    ++p;
    --n;
  }
  if (mode == 1) {
    std::memmove(text, p, n + 1);
    p = text;
  }
  if (length != nullptr) *length = static_cast<uint32_t>(n);
  return p;
}

KeySpan TrimmedSpan(const char* text) {
  while (*text == ' ') ++text;
  size_t n = std::strlen(text);
  while (n >= 1 && text[n - 1] == ' ') --n;
  return {text, n};
}

int32_t VPHStringDict::CompareKeys(const char* a, const char* b) {
  for (size_t i = 0;; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x < y) return kKeySortsBefore;
    if (x > y) return kKeySortsAfter;
    if (x == 0) return kKeysEqual;
  }
}

bool VPHStringDict::SearchKey(const char* key, uint32_t* index) {
  return SearchKeySpan(*this, key, std::strlen(key), index);
}
