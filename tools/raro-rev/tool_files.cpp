#include "tools/raro-rev/ToolFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <system_error>

#include "tools/raro-rev/ToolSystem.h"

namespace fs = std::filesystem;

fs::path FilePath(const std::string& path) { return fs::u8path(path); }

std::string PathText(const fs::path& path) { return path.u8string(); }

bool LibraryPath(const std::string& path, std::string* bytes, std::string* error) {
  if (ToAnsiBytes(path, bytes)) return true;
  *error = "'" + path + "': the library takes file names in the system's ANSI code page (" +
           AnsiCodePageName() +
           "), which cannot write every character of this one; use a folder and file name of "
           "characters that code page holds";
  return false;
}

void PrintError(const std::string& line) { std::cerr << "raro-rev: " << line << std::endl; }

bool RegularFileSize(const std::string& path, uint64_t* size, std::string* error) {
  std::error_code ec;
  fs::file_status status = fs::status(FilePath(path), ec);
  if (ec || !fs::exists(status)) {
    *error = "'" + path + "' does not exist";
    return false;
  }
  if (!fs::is_regular_file(status)) {
    *error = "'" + path + "' is not a file";
    return false;
  }
  std::ifstream probe(FilePath(path), std::ios::binary);
  if (!probe) {
    *error = "cannot open '" + path + "': " + strerror(errno);
    return false;
  }
  *size = fs::file_size(FilePath(path), ec);
  if (ec) {
    *error = "cannot read the size of '" + path + "': " + ec.message();
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  uint64_t size = 0;
  if (!RegularFileSize(path, &size, error)) return false;
  std::ifstream in(FilePath(path), std::ios::binary);
  bytes->assign(static_cast<size_t>(size), '\0');
  if (!in.read(bytes->data(), static_cast<std::streamsize>(size))) {
    *error = "cannot read '" + path + "': it ended early or the read failed";
    return false;
  }
  return true;
}

bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error) {
  std::error_code ec;
  fs::path parent = FilePath(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) {
    *error = "cannot create the folder '" + PathText(parent) + "': " + ec.message();
    return false;
  }
  std::ofstream out(FilePath(path), std::ios::binary | std::ios::trunc);
  if (!out) {
    *error = "cannot create '" + path + "': " + strerror(errno);
    return false;
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    *error = "cannot write '" + path + "' (disk full?)";
    return false;
  }
  return true;
}

bool MoveIntoPlace(const std::string& temporary, const std::string& path, std::string* error) {
  std::error_code ec;
  fs::rename(FilePath(temporary), FilePath(path), ec);
  if (!ec) return true;
  *error = "cannot give the written file its name '" + path + "': " + ec.message();
  fs::remove(FilePath(temporary), ec);
  return false;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  bool same = fs::equivalent(FilePath(a), FilePath(b), ec);
  return !ec && same;
}

std::string HumanBytes(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  snprintf(text, sizeof(text), "%.1f %s", value, units[unit]);
  return text;
}
