#include "tests/tool/FolderSnapshot.h"

#include <filesystem>
#include <fstream>

#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace raro_test {

namespace {

constexpr uint64_t kReadWhole = 16u << 20;
constexpr uint64_t kTail = 64u << 10;

std::string Tail(const fs::path& file, uint64_t size) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(size - kTail));
  std::string tail(kTail, '\0');
  in.read(&tail[0], static_cast<std::streamsize>(kTail));
  return "size " + std::to_string(size) + ", ends in " + tail;
}

}  // namespace

FolderSnapshot SnapshotFolder(const std::string& folder) {
  FolderSnapshot snapshot;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
    std::string name = fs::relative(entry.path(), folder).generic_string();
    if (entry.is_directory()) {
      snapshot[name] = "folder";
    } else if (!entry.exists()) {
      snapshot[name] = "link to nothing: " + fs::read_symlink(entry.path()).generic_string();
    } else if (entry.file_size() > kReadWhole) {
      snapshot[name] = Tail(entry.path(), entry.file_size());
    } else {
      snapshot[name] = "file " + ReadBytes(entry.path().string());
    }
  }
  return snapshot;
}

std::string SnapshotDifference(const FolderSnapshot& before, const FolderSnapshot& after) {
  for (const auto& [name, content] : before) {
    auto now = after.find(name);
    if (now == after.end()) return "gone: " + name;
    if (now->second != content) return "changed: " + name;
  }
  for (const auto& [name, content] : after) {
    if (before.count(name) == 0) return "new: " + name;
  }
  return "";
}

}  // namespace raro_test
