// GBK <-> UTF-8 through Windows' own code page 936.
#include "raro-rev/text/GbkText.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include "raro-rev/text/WideText.h"

namespace {

constexpr UINT kGbk = 936;

// The UTF-16 of one GBK character of `size` bytes at `bytes`; false when it is none.
bool GbkCharacter(const char* bytes, int size, std::wstring* wide) {
  wchar_t units[4];
  int n = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, bytes, size, units, 4);
  if (n <= 0) return false;
  wide->append(units, static_cast<size_t>(n));
  return true;
}

// `gbk` as UTF-8, character by character. A byte that starts no GBK character is shown as
// "\xNN" and stepped over when `skip_bad`; otherwise the conversion stops there with false and
// *bad_offset (if not null).
bool Convert(const std::string& gbk, bool skip_bad, std::string* utf8, size_t* bad_offset) {
  std::wstring wide;
  utf8->clear();
  for (size_t at = 0; at < gbk.size();) {
    unsigned char c = static_cast<unsigned char>(gbk[at]);
    if (c < 0x80) {
      wide.push_back(static_cast<wchar_t>(c));
      ++at;
      continue;
    }
    if (IsDBCSLeadByteEx(kGbk, c) && at + 1 < gbk.size() &&
        GbkCharacter(&gbk[at], 2, &wide)) {
      at += 2;
      continue;
    }
    if (!IsDBCSLeadByteEx(kGbk, c) && GbkCharacter(&gbk[at], 1, &wide)) {
      ++at;
      continue;
    }
    if (!skip_bad) {
      if (bad_offset != nullptr) *bad_offset = at;
      return false;
    }
    *utf8 += Utf8FromWide(wide);
    wide.clear();
    char escape[8];
    snprintf(escape, sizeof(escape), "\\x%02X", c);
    *utf8 += escape;
    ++at;
  }
  *utf8 += Utf8FromWide(wide);
  return true;
}

}  // namespace

std::string GbkToUtf8(const std::string& gbk) {
  std::string utf8;
  Convert(gbk, true, &utf8, nullptr);
  return utf8;
}

bool GbkToUtf8Exact(const std::string& gbk, std::string* utf8, size_t* bad_offset) {
  return Convert(gbk, false, utf8, bad_offset);
}

bool Utf8ToGbk(const std::string& utf8, std::string* gbk, std::string* error) {
  std::wstring wide;
  gbk->clear();
  bool ok = WideFromUtf8(utf8, &wide);
  if (ok && !wide.empty()) {
    int length = static_cast<int>(wide.size());
    BOOL defaulted = FALSE;
    int n = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0,
                                nullptr, &defaulted);
    ok = n > 0 && !defaulted;
    if (ok) {
      gbk->resize(static_cast<size_t>(n));
      ok = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide.data(), length, &(*gbk)[0], n,
                               nullptr, &defaulted) == n &&
           !defaulted;
    }
  }
  if (ok) return true;
  *error = NotGbkWritable(utf8);
  return false;
}

namespace {

// Whether the `size` bytes at `bytes` are well-formed in code page `code_page`: the system's
// conversion counts the UTF-16 they make, writing nothing, and refuses a byte that starts no
// character of it (MB_ERR_INVALID_CHARS).
bool WellFormed(UINT code_page, const char* bytes, size_t size) {
  return size == 0 ||
         (size <= INT_MAX && MultiByteToWideChar(code_page, MB_ERR_INVALID_CHARS, bytes,
                                                 static_cast<int>(size), nullptr, 0) > 0);
}

bool Utf8Part(const char* bytes, size_t size) { return WellFormed(CP_UTF8, bytes, size); }

}  // namespace

// One count of the whole text, which allocates nothing (dict check asks it of every text);
// the walk a character at a time only to find where a text that is not GBK goes wrong.
bool IsGbk(const std::string& gbk, size_t* bad_offset) {
  if (WellFormed(kGbk, gbk.data(), gbk.size())) return true;
  std::string ignored;
  return GbkToUtf8Exact(gbk, &ignored, bad_offset);
}

bool IsUtf8(const std::string& text) { return Utf8Part(text.data(), text.size()); }

namespace {

bool Utf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

size_t FirstNonUtf8Line(const std::string& text) {
  // In parts of about 64 KiB, each ending before a byte that starts a character: a character
  // that a cut would split is cut short, and so refused, only where it was already no UTF-8.
  // The part that is refused is then judged line by line (an LF starts a character too).
  constexpr size_t kPart = 65536;
  const char* const data = text.data();
  const size_t size = text.size();
  for (size_t at = 0; at < size;) {
    size_t end = std::min(size, at + kPart);
    while (end < size && Utf8Continuation(data[end])) ++end;
    if (!Utf8Part(data + at, end - at)) {
      for (size_t from = at; from < end;) {
        const char* lf = std::find(data + from, data + end, '\n');
        const size_t to = lf == data + end ? end : static_cast<size_t>(lf - data) + 1;
        if (!Utf8Part(data + from, to - from)) {
          return 1 + static_cast<size_t>(std::count(data, data + from, '\n'));
        }
        from = to;
      }
      // Not reached (the lines of a part make up its verdict); the part's first line, if it is.
      return 1 + static_cast<size_t>(std::count(data, data + at, '\n'));
    }
    at = end;
  }
  return 0;
}
