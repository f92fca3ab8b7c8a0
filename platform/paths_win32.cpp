// Path names on Windows, whose file systems ignore letter case.
#include "platform/System.h"
#include "platform/Win32.h"

#include <cstring>

namespace {

// Room for the absolute paths the callers compare (MAX_PATH * 4 bytes): no ANSI byte becomes
// more than one UTF-16 unit.
constexpr int kWideRoom = MAX_PATH * 4;

// `path` (ANSI) as UTF-16 in `out`; false when it does not convert or fit.
bool ToWide(const char* path, wchar_t (&out)[kWideRoom]) {
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, out, kWideRoom) > 0;
}

}  // namespace

bool SamePathName(const char* a, const char* b) {
  wchar_t wide_a[kWideRoom], wide_b[kWideRoom];
  // Bytes the code page cannot read are compared as bytes.
  if (!ToWide(a, wide_a) || !ToWide(b, wide_b)) return strcmp(a, b) == 0;
  return SameWidePathName(wide_a, -1, wide_b, -1);
}

bool SameWidePathName(const wchar_t* a, int a_length, const wchar_t* b, int b_length) {
  // The ordinal comparison with case folded is the rule NTFS names follow.
  return CompareStringOrdinal(a, a_length, b, b_length, TRUE) == CSTR_EQUAL;
}
