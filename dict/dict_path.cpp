// Name resolution shared by the text and the binary loader.
#include "dict/DictPath.h"

#include <cstring>

#include "fileio/CurrentFolder.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A name that already starts at a root: the directory join would turn it into another file
// ("/var/d.txt", "C:d.txt", "C:/d.txt"). Names with a backslash never get here.
bool IsRooted(const char* name) {
  return name[0] == '/' || (IsAsciiLetter(name[0]) && name[1] == ':');
}

}  // namespace

bool ResolveDictPath(const char* name, char (&resolved)[kDictPathSize]) {
  if (name == nullptr) return false;
  const size_t name_length = strlen(name);
  if (strchr(name, '\\') != nullptr || IsRooted(name)) {
    if (name_length >= kDictPathSize) return false;
    memcpy(resolved, name, name_length + 1);
    return true;
  }

  char joined[kDictPathSize];
  size_t length = CurrentFolder(joined, sizeof(joined));
  if (length == 0) return false;
  // A root directory ends in its separator already ("C:\", "/").
  if (IsSeparator(joined[length - 1])) --length;
  if (length + 1 + name_length >= sizeof(joined)) return false;
  joined[length] = '\\';
  memcpy(joined + length + 1, name, name_length + 1);
  memcpy(resolved, joined, length + 1 + name_length + 1);
  return true;
}
