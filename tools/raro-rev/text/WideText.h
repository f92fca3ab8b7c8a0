// UTF-8 <-> UTF-16 on Windows, for the Win32 forms of the tool's system calls and text helpers.
// Windows only.
#pragma once

#include <string>

// `utf8` as UTF-16; false (and *wide unspecified) when it is no valid UTF-8.
bool WideFromUtf8(const std::string& utf8, std::wstring* wide);

// `size` UTF-16 units at `wide` as UTF-8 (a lone surrogate becomes U+FFFD).
std::string Utf8FromWide(const wchar_t* wide, size_t size);
inline std::string Utf8FromWide(const std::wstring& wide) {
  return Utf8FromWide(wide.data(), wide.size());
}
