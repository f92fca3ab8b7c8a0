#include "tools/raro-rev/ToolFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <system_error>

#include "tools/raro-rev/ToolSystem.h"

namespace fs = std::filesystem;

void PrintError(const std::string& line) { std::cerr << "raro-rev: " << line << std::endl; }

void PrintErrorList(const std::vector<std::string>& items, size_t shown) {
  for (size_t k = 0; k < items.size() && k < shown; ++k) std::cerr << "  " << items[k] << "\n";
  if (items.size() > shown) std::cerr << "  ... and " << items.size() - shown << " more\n";
  std::cerr.flush();
}

bool RegularFileSize(const std::string& path, uint64_t* size, std::string* error) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (ec || !fs::exists(status)) {
    *error = "'" + path + "' does not exist";
    return false;
  }
  if (!fs::is_regular_file(status)) {
    *error = "'" + path + "' is not a file";
    return false;
  }
  std::ifstream probe(path, std::ios::binary);
  if (!probe) {
    *error = "cannot open '" + path + "': " + strerror(errno);
    return false;
  }
  *size = fs::file_size(path, ec);
  if (ec) {
    *error = "cannot read the size of '" + path + "': " + ec.message();
    return false;
  }
  return true;
}

bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error) {
  uint64_t size = 0;
  if (!RegularFileSize(path, &size, error)) return false;
  std::ifstream in(path, std::ios::binary);
  bytes->assign(static_cast<size_t>(size), '\0');
  if (!in.read(bytes->data(), static_cast<std::streamsize>(size))) {
    *error = "cannot read '" + path + "': it ended early or the read failed";
    return false;
  }
  return true;
}

bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* error) {
  std::error_code ec;
  fs::path parent = fs::path(path).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ec);
  if (ec) {
    *error = "cannot create the folder '" + parent.string() + "': " + ec.message();
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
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
  fs::rename(temporary, path, ec);
  if (!ec) return true;
  *error = "cannot give the written file its name '" + path + "': " + ec.message();
  fs::remove(temporary, ec);
  return false;
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  bool same = fs::equivalent(a, b, ec);
  return !ec && same;
}

std::string ResolvedPath(const std::string& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::absolute(path, ec), ec);
  return ec ? path : resolved.string();
}

bool SameFileName(const std::string& a, const std::string& b) {
  // Resolved first: "x/../f" names f once a writer has made the folder x.
  fs::path pa = ResolvedPath(a), pb = ResolvedPath(b);
  FileIdentity id_a, id_b;
  bool has_a = GetFileIdentity(pa.string(), &id_a), has_b = GetFileIdentity(pb.string(), &id_b);
  if (has_a || has_b) return has_a && has_b && id_a == id_b;
  // Neither exists: the same name in the same folder, the folders compared the same way (the
  // first folder that exists decides by its identity).
  if (!FileNamesEqual(pa.filename().string(), pb.filename().string())) return false;
  fs::path parent_a = pa.parent_path(), parent_b = pb.parent_path();
  if (parent_a == pa || parent_b == pb) return parent_a == parent_b;  // at the root
  return SameFileName(parent_a.string(), parent_b.string());
}

bool CreateTemporaryBeside(const std::string& path, std::string* temporary, std::string* error) {
  static std::mt19937_64 random(std::random_device{}() ^
                                static_cast<uint64_t>(fs::file_time_type::clock::now()
                                                          .time_since_epoch()
                                                          .count()));
  fs::path target(path);
  std::string last;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[32];
    snprintf(suffix, sizeof(suffix), ".tmp%08llx",
             static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
    fs::path name = target;
    name += suffix;
    if (CreateNewFile(name.string(), &last)) {
      *temporary = name.string();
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
  if (fs::exists(path, ec)) {
    errno = 0;
    FILE* probe = fopen(path.c_str(), "r+b");
    if (probe == nullptr) return errno != 0 ? strerror(errno) : "it cannot be opened for writing";
    fclose(probe);
  } else {
    // Asks the folder without leaving a file of the name behind.
    std::string temporary, why;
    if (!CreateTemporaryBeside(path, &temporary, &why)) {
      size_t colon = why.rfind(": ");
      return colon == std::string::npos ? why : why.substr(colon + 2);
    }
    fs::remove(temporary, ec);
  }
  fs::path folder = fs::absolute(path, ec).parent_path();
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
