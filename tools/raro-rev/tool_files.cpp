#include "tools/raro-rev/ToolFiles.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <system_error>
#include <thread>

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

void PrintErrorList(const std::vector<std::string>& items, size_t shown) {
  for (size_t k = 0; k < items.size() && k < shown; ++k) std::cerr << "  " << items[k] << "\n";
  if (items.size() > shown) std::cerr << "  ... and " << items.size() - shown << " more\n";
  std::cerr.flush();
}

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

bool ReadStandardInput(std::string* bytes, std::string* error) {
  UseBinaryMode(kStdinDescriptor);
  bytes->clear();
  char buffer[65536];
  for (;;) {
    long n = ReadDescriptor(kStdinDescriptor, buffer, sizeof(buffer));
    if (n == 0) return true;
    if (n < 0) {
      *error = "cannot read standard input: " + LastErrorText();
      return false;
    }
    bytes->append(buffer, static_cast<size_t>(n));
  }
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* error) {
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
    *error = "cannot write '" + path + "': " + WriteFailureReason(path, bytes.size());
    return false;
  }
  return true;
}

bool MoveIntoPlace(const std::string& temporary, const std::string& path, std::string* error) {
  std::error_code ec;
  // Windows refuses to replace a file that any process holds open, as another command does for
  // a moment to learn which file a name leads to: such an open ends at once, so try again.
  for (int attempt = 0; attempt < 50; ++attempt) {
    fs::rename(FilePath(temporary), FilePath(path), ec);
    if (ec != std::errc::permission_denied) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!ec) return true;
  *error = "cannot give the written file its name '" + path + "': " + ec.message();
  fs::remove(FilePath(temporary), ec);
  return false;
}

std::string ResolvedPath(const std::string& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(FilePath(path), ec), ec);
  return ec ? path : PathText(resolved);
}

bool SameFileName(const std::string& a, const std::string& b) {
  // Resolved first: "x/../f" names f once a writer has made the folder x.
  fs::path pa = FilePath(ResolvedPath(a)), pb = FilePath(ResolvedPath(b));
  FileIdentity id_a, id_b;
  bool has_a = GetFileIdentity(PathText(pa), &id_a), has_b = GetFileIdentity(PathText(pb), &id_b);
  if (has_a || has_b) return has_a && has_b && id_a == id_b;
  // Neither exists: the same name in the same folder, the folders compared the same way (the
  // first folder that exists decides by its identity).
  if (!FileNamesEqual(PathText(pa.filename()), PathText(pb.filename()))) return false;
  fs::path parent_a = pa.parent_path(), parent_b = pb.parent_path();
  if (parent_a == pa || parent_b == pb) return parent_a == parent_b;  // at the root
  return SameFileName(PathText(parent_a), PathText(parent_b));
}

bool CreateTemporaryBeside(const std::string& path, std::string* temporary, std::string* error) {
  static std::mt19937_64 random(std::random_device{}() ^
                                static_cast<uint64_t>(fs::file_time_type::clock::now()
                                                          .time_since_epoch()
                                                          .count()));
  fs::path target = FilePath(path);
  std::string last;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    snprintf(suffix, sizeof(suffix), ".tmp%08llx",
             static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
    fs::path name = target;
    name += suffix;
    if (CreateNewFile(PathText(name), &last)) {
      *temporary = PathText(name);
      return true;
    }
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(name, ec))) break;  // not a clash: the folder says no
  }
  *error = last;
  return false;
}

std::string WriteFailureReason(const std::string& path, uint64_t needed) {
  std::error_code ec;
  if (fs::exists(FilePath(path), ec)) {
    errno = 0;
    std::fstream probe(FilePath(path), std::ios::in | std::ios::out | std::ios::binary);
    if (!probe) return errno != 0 ? strerror(errno) : "it cannot be opened for writing";
  } else {
    // Asks the folder without leaving a file of the name behind.
    std::string temporary, why;
    if (!CreateTemporaryBeside(path, &temporary, &why)) {
      size_t colon = why.rfind(": ");
      return colon == std::string::npos ? why : why.substr(colon + 2);
    }
    fs::remove(FilePath(temporary), ec);
  }
  fs::path folder = fs::absolute(FilePath(path), ec).parent_path();
  fs::space_info room = fs::space(folder, ec);
  if (!ec && room.available < needed) {
    return "the disk is full (" + HumanBytes(room.available) + " free, " + HumanBytes(needed) +
           " needed)";
  }
  return "the write failed";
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
