// GBK (code page 936) texts and the UTF-8 of terminals, PO files and JSON: iconv on POSIX
// (gbk_text_iconv.cpp), MultiByteToWideChar and WideCharToMultiByte on Windows
// (gbk_text_win32.cpp). Every conversion and encoding test of the tool goes through here.
#pragma once

#include <cstddef>
#include <string>

// `gbk` as UTF-8. A byte that starts no GBK character comes out as the four characters "\xNN"
// and the conversion goes on behind it, so nothing is dropped silently.
std::string GbkToUtf8(const std::string& gbk);

// `gbk` as UTF-8, refusing what is not GBK: true with *utf8; false with *bad_offset (may be
// null) at the first byte that starts no GBK character.
bool GbkToUtf8Exact(const std::string& gbk, std::string* utf8, size_t* bad_offset);

// True when `gbk` holds only whole GBK characters (ASCII included); false with *bad_offset (may
// be null) at the first byte that is not.
bool IsGbk(const std::string& gbk, size_t* bad_offset);

// `utf8` as GBK bytes; false (with *error) for text that is no UTF-8 or holds a character that
// GBK cannot write.
bool Utf8ToGbk(const std::string& utf8, std::string* gbk, std::string* error);

// True when `text` is well-formed UTF-8 (ASCII included).
bool IsUtf8(const std::string& text);

// For a whole file that must be UTF-8 (a PO file, a key list): 0 when `text` is well-formed
// UTF-8 (ASCII included), else the 1-based line (lines end in LF) of its first byte that is not.
// The system's own conversion judges it, on each system the same, part by part and without a
// copy of the text.
size_t FirstNonUtf8Line(const std::string& text);

// The error line for the file `path` whose line `line` FirstNonUtf8Line named.
std::string NotUtf8File(const std::string& path, size_t line);

// True when `text` holds a byte of 0x80 or above.
bool HasNonAscii(const std::string& text);

// For a text that is valid GBK and valid UTF-8 with non-ASCII bytes: true when it reads more
// plausibly as UTF-8. Each reading is scored by how common its characters are, on average:
// GB2312's level-1 hanzi and its punctuation rows count most, its level-2 hanzi and other symbol
// rows less, anything else (GBK's extensions, characters GBK lacks) nothing; a UTF-8 character
// is placed by its GBK bytes. A tie is GBK's, the dictionary's encoding.
bool Utf8ReadingMorePlausible(const std::string& text);

// The error line of Utf8ToGbk for `utf8`, which the platform's conversion refused.
std::string NotGbkWritable(const std::string& utf8);

// `gbk` as a message quotes it: as UTF-8 (GbkToUtf8), its controls escaped (EscapeControls),
// between single quotes.
std::string QuotedGbk(const std::string& gbk);

// `text` (UTF-8 or ASCII) with CR, LF, TAB, the other bytes below 0x20 and the backslash itself
// written as escapes ("\\" for one backslash, so that a tab and the two characters "\t"
// differ): one text stays on one line of output and reads back one way.
std::string EscapeControls(const std::string& text);
