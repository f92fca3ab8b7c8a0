// Path names on Windows, whose file systems ignore letter case.
#include "platform/Win32.h"

namespace {

// `path` (ANSI) as UTF-16 in `out`; false when it does not convert or fit.
bool ToWide(const char* path, wchar_t (&out)[MAX_PATH * 2]) {
  return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1, out, MAX_PATH * 2) > 0;
}

}  // namespace

bool SamePathName(const char* a, const char* b) {
  wchar_t wide_a[MAX_PATH * 2], wide_b[MAX_PATH * 2];
  if (!ToWide(a, wide_a) || !ToWide(b, wide_b)) return lstrcmpA(a, b) == 0;
  // The ordinal comparison with case folded is the rule NTFS names follow.
  return CompareStringOrdinal(wide_a, -1, wide_b, -1, TRUE) == CSTR_EQUAL;
}
