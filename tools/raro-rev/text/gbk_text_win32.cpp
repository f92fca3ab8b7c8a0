// GBK <-> UTF-8 through Windows' own code page 936.
#include "tools/raro-rev/text/GbkText.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <climits>
#include <cstdio>

#include "tools/raro-rev/text/WideText.h"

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

bool IsUtf8(const std::string& text) {
  std::wstring ignored;
  return WideFromUtf8(text, &ignored);
}
