#include "raro-rev/system/PiecedOutput.h"

#include <cstring>

size_t IncompleteTail(const std::string& text) {
  size_t back = 0;
  while (back < text.size() && back < 3 &&
         (static_cast<unsigned char>(text[text.size() - 1 - back]) & 0xC0) == 0x80) {
    ++back;
  }
  if (back == text.size()) return 0;
  unsigned char lead = static_cast<unsigned char>(text[text.size() - 1 - back]);
  size_t needed = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  return needed > back + 1 ? back + 1 : 0;
}

PiecedOutput::int_type PiecedOutput::overflow(int_type c) {
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  pending_.push_back(traits_type::to_char_type(c));
  if (pending_.size() >= piece_bytes_ || (by_line_ && c == '\n')) Pass(false);
  return failed_ ? traits_type::eof() : c;
}

std::streamsize PiecedOutput::xsputn(const char* data, std::streamsize size) {
  pending_.append(data, static_cast<size_t>(size));
  if (pending_.size() >= piece_bytes_ ||
      (by_line_ && memchr(data, '\n', static_cast<size_t>(size)) != nullptr)) {
    Pass(false);
  }
  return failed_ ? 0 : size;
}

int PiecedOutput::sync() {
  Pass(true);
  return !failed_ && Settled() ? 0 : -1;
}

void PiecedOutput::Pass(bool all) {
  const size_t keep = all || !whole_characters_ ? 0 : IncompleteTail(pending_);
  if (pending_.size() == keep) return;
  std::string piece = pending_.substr(0, pending_.size() - keep);
  pending_.erase(0, pending_.size() - keep);
  if (!failed_ && !Send(piece)) failed_ = true;
}
