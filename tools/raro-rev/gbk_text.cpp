// What the GBK text helpers share on every system; the conversions are gbk_text_iconv.cpp and
// gbk_text_win32.cpp.
#include "tools/raro-rev/GbkText.h"

#include <cstdio>

std::string EscapeControls(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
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
