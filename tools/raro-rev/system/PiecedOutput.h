// A stream buffer that gathers what the tool writes and hands it on in pieces: at a size, at a
// line end where asked, and at each flush; the start of a UTF-8 character that a piece would cut
// is kept for the next one where the receiver needs whole characters. The streams of standard
// output and error use it, each with its own way to send a piece on.
#pragma once

#include <cstddef>
#include <streambuf>
#include <string>

class PiecedOutput : public std::streambuf {
 protected:
  PiecedOutput(size_t piece_bytes, bool by_line, bool whole_characters)
      : piece_bytes_(piece_bytes), by_line_(by_line), whole_characters_(whole_characters) {}

  // Sends `piece` on; false when it could not be written, and the stream fails from then on.
  // (A derived buffer's destructor calls sync(), while Send is still its own.)
  virtual bool Send(const std::string& piece) = 0;
  // Whether what Send passed on has gone on too, for sync.
  virtual bool Settled() { return true; }

  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* data, std::streamsize size) override;
  int sync() override;

 private:
  void Pass(bool all);

  size_t piece_bytes_;
  bool by_line_;
  bool whole_characters_;
  bool failed_ = false;
  std::string pending_;
};

// The length of the tail of `text` that is the start of a UTF-8 sequence still waiting for bytes.
size_t IncompleteTail(const std::string& text);
