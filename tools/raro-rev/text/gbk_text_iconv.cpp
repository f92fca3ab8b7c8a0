// GBK <-> UTF-8 through iconv.
#include "raro-rev/text/GbkText.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace {

// One conversion direction, opened once for the life of the process (a dictionary check
// converts every text of every entry).
struct Converter {
  iconv_t cd;
  Converter(const char* to, const char* from) : cd(iconv_open(to, from)) {}
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
};

iconv_t Open(const char* to, const char* from) {
  if (from[0] == 'G') {
    static Converter gbk_to_utf8("UTF-8", "GBK");
    return gbk_to_utf8.cd;
  }
  if (to[0] == 'G') {
    static Converter utf8_to_gbk("GBK", "UTF-8");
    return utf8_to_gbk.cd;
  }
  static Converter utf8_check("UTF-8", "UTF-8");
  return utf8_check.cd;
}

bool IsAscii(const std::string& text) { return !HasNonAscii(text); }

// One conversion. A byte that cannot be converted is shown as "\xNN" and stepped over when
// `skip_bad`; otherwise the conversion stops there with false and *bad_offset (if not null).
bool Convert(const char* to, const char* from, const std::string& input, bool skip_bad,
             std::string* output, size_t* bad_offset) {
  iconv_t cd = Open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    if (bad_offset != nullptr) *bad_offset = 0;
    return false;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  output->clear();
  char* in = const_cast<char*>(input.data());
  size_t in_left = input.size();
  char buffer[4096];
  while (in_left > 0) {
    char* out = buffer;
    size_t out_left = sizeof(buffer);
    size_t result = iconv(cd, &in, &in_left, &out, &out_left);
    output->append(buffer, static_cast<size_t>(out - buffer));
    if (result != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (!skip_bad) {
      if (bad_offset != nullptr) *bad_offset = static_cast<size_t>(in - input.data());
      return false;
    }
    // EILSEQ or EINVAL (a lead byte at the end): show the byte and go on behind it.
    char escape[8];
    snprintf(escape, sizeof(escape), "\\x%02X", static_cast<unsigned char>(*in));
    output->append(escape);
    ++in;
    --in_left;
  }
  return true;
}

}  // namespace

std::string GbkToUtf8(const std::string& gbk) {
  if (IsAscii(gbk)) return gbk;
  std::string utf8;
  if (!Convert("UTF-8", "GBK", gbk, true, &utf8, nullptr)) return EscapeControls(gbk);
  return utf8;
}

bool GbkToUtf8Exact(const std::string& gbk, std::string* utf8, size_t* bad_offset) {
  if (IsAscii(gbk)) {
    *utf8 = gbk;
    return true;
  }
  return Convert("UTF-8", "GBK", gbk, false, utf8, bad_offset);
}

bool Utf8ToGbk(const std::string& utf8, std::string* gbk, std::string* error) {
  if (IsAscii(utf8)) {
    *gbk = utf8;
    return true;
  }
  if (Convert("GBK", "UTF-8", utf8, false, gbk, nullptr)) return true;
  *error = NotGbkWritable(utf8);
  return false;
}

bool IsGbk(const std::string& gbk, size_t* bad_offset) {
  std::string ignored;
  return GbkToUtf8Exact(gbk, &ignored, bad_offset);
}

bool IsUtf8(const std::string& text) {
  if (IsAscii(text)) return true;
  std::string ignored;
  return Convert("UTF-8", "UTF-8", text, false, &ignored, nullptr);
}

size_t FirstNonUtf8Line(const std::string& text) {
  if (IsAscii(text)) return 0;
  // To UTF-16, as on Windows: iconv's UTF-8 to UTF-8 lets by the old forms beyond U+10FFFF
  // (five and six bytes among them), which are no UTF-8 and which UTF-16 cannot hold.
  static Converter to_utf16("UTF-16LE", "UTF-8");
  iconv_t cd = to_utf16.cd;
  if (cd == reinterpret_cast<iconv_t>(-1)) return 1;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  char* in = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char buffer[65536];  // what the conversion writes is not kept: only its verdict counts
  while (in_left > 0) {
    char* out = buffer;
    size_t out_left = sizeof(buffer);
    if (iconv(cd, &in, &in_left, &out, &out_left) != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ, or EINVAL: a character cut short by the end of the text.
    const char* bad = in;
    return 1 + static_cast<size_t>(std::count(text.data(), bad, '\n'));
  }
  return 0;
}
