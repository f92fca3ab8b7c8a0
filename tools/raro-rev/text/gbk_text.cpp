// What the GBK text helpers share on every system; the conversions are gbk_text_iconv.cpp and
// gbk_text_win32.cpp.
#include "raro-rev/text/GbkText.h"

#include <cstdint>
#include <cstdio>

bool HasNonAscii(const std::string& text) {
  for (unsigned char c : text) {
    if (c >= 0x80) return true;
  }
  return false;
}

namespace {

// How common the GBK character `lead`, `trail` is: 2 for GB2312's punctuation rows (A1-A3) and
// level-1 hanzi (B0-D7), 1 for its other symbol rows (A4-A9) and level-2 hanzi (D8-F7), else 0.
int Commonness(unsigned char lead, unsigned char trail) {
  if (trail < 0xA1 || trail > 0xFE) return 0;
  if ((lead >= 0xA1 && lead <= 0xA3) || (lead >= 0xB0 && lead <= 0xD7)) return 2;
  if ((lead >= 0xA4 && lead <= 0xA9) || (lead >= 0xD8 && lead <= 0xF7)) return 1;
  return 0;
}

// The length of the UTF-8 character that starts with `lead` (the text is valid UTF-8).
size_t Utf8Length(unsigned char lead) {
  return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
}

}  // namespace

bool Utf8ReadingMorePlausible(const std::string& text) {
  uint64_t gbk_score = 0, gbk_chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) continue;
    if (i + 1 < text.size()) gbk_score += Commonness(c, static_cast<unsigned char>(text[i + 1]));
    ++gbk_chars;
    ++i;
  }
  uint64_t utf8_score = 0, utf8_chars = 0;
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8Length(static_cast<unsigned char>(text[i]));
    if (n > 1) {
      std::string gbk, ignored;
      if (Utf8ToGbk(text.substr(i, n), &gbk, &ignored) && gbk.size() == 2) {
        utf8_score += Commonness(static_cast<unsigned char>(gbk[0]),
                                 static_cast<unsigned char>(gbk[1]));
      }
      ++utf8_chars;
    }
    i += n;
  }
  if (gbk_chars == 0 || utf8_chars == 0) return false;
  return utf8_score * gbk_chars > gbk_score * utf8_chars;
}

std::string NotGbkWritable(const std::string& utf8) {
  return "'" + EscapeControls(utf8) +
         "' is not UTF-8, or holds a character GBK cannot write (give GBK bytes with --raw)";
}

std::string NotUtf8File(const std::string& path, size_t line) {
  return path + ":" + std::to_string(line) +
         ": this line is not UTF-8 (was the file saved as ANSI/GBK?); save the file as UTF-8";
}

std::string QuotedGbk(const std::string& gbk) {
  return "'" + EscapeControls(GbkToUtf8(gbk)) + "'";
}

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
