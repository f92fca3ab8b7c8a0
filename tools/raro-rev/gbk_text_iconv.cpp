// GBK <-> UTF-8 through iconv.
#include "tools/raro-rev/GbkText.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace {

// One conversion; a byte that cannot be converted goes to `on_bad` and is stepped over when
// `skip_bad`, else the conversion fails.
bool Convert(const char* to, const char* from, const std::string& input, bool skip_bad,
             std::string* output) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  output->clear();
  char* in = const_cast<char*>(input.data());
  size_t in_left = input.size();
  char buffer[4096];
  bool ok = true;
  while (in_left > 0) {
    char* out = buffer;
    size_t out_left = sizeof(buffer);
    size_t result = iconv(cd, &in, &in_left, &out, &out_left);
    output->append(buffer, static_cast<size_t>(out - buffer));
    if (result != static_cast<size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    if (!skip_bad) {
      ok = false;
      break;
    }
    // EILSEQ or EINVAL (a lead byte at the end): show the byte and go on behind it.
    char escape[8];
    snprintf(escape, sizeof(escape), "\\x%02X", static_cast<unsigned char>(*in));
    output->append(escape);
    ++in;
    --in_left;
  }
  iconv_close(cd);
  return ok;
}

}  // namespace

std::string GbkToUtf8(const std::string& gbk) {
  std::string utf8;
  if (!Convert("UTF-8", "GBK", gbk, true, &utf8)) return EscapeControls(gbk);
  return utf8;
}

bool Utf8ToGbk(const std::string& utf8, std::string* gbk, std::string* error) {
  if (Convert("GBK", "UTF-8", utf8, false, gbk)) return true;
  *error = "'" + utf8 + "' is no UTF-8 text that GBK can write (give GBK bytes with --raw)";
  return false;
}
