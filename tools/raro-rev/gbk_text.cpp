// What the GBK text helpers share on every system; the conversions are gbk_text_iconv.cpp and
// gbk_text_win32.cpp.
#include "tools/raro-rev/GbkText.h"

#include <cstdio>

// Runs the exact conversion and drops its text; the verdict and *bad_offset come from
// GbkToUtf8Exact.
bool IsGbk(const std::string& gbk, size_t* bad_offset) {
  std::string ignored;
  return GbkToUtf8Exact(gbk, &ignored, bad_offset);
}

bool HasNonAscii(const std::string& text) {
  // The unsigned type matters: as a signed char, a byte such as 0xB0 would be negative and fail
  // the test.
  for (unsigned char c : text) {
    if (c >= 0x80) return true;
  }
  return false;
}

std::string NotGbkWritable(const std::string& utf8) {
  return "'" + EscapeControls(utf8) +
         "' is not UTF-8, or holds a character GBK cannot write (give GBK bytes with --raw)";
}

// Backslashes are doubled so that a literal \n in the text stays distinct from an escaped line
// feed. Other control bytes become hex, as 0x1B becomes \x1B.
std::string EscapeControls(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          snprintf(escape, sizeof(escape), "\\x%02X", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}
