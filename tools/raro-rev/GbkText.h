// GBK (code page 936) texts and the UTF-8 of a terminal: iconv on POSIX, MultiByteToWideChar and
// WideCharToMultiByte on Windows.
#pragma once

#include <string>

// `gbk` as UTF-8. A byte that starts no GBK character comes out as the four characters "\xNN"
// and the conversion goes on behind it, so nothing is dropped silently.
std::string GbkToUtf8(const std::string& gbk);

// `utf8` as GBK bytes; false (with *error) for text that is no UTF-8 or holds a character that
// GBK cannot write.
bool Utf8ToGbk(const std::string& utf8, std::string* gbk, std::string* error);

// `text` (UTF-8 or ASCII) with CR, LF, TAB and the other bytes below 0x20 written as escapes, so
// that one text stays on one line of output.
std::string EscapeControls(const std::string& text);
