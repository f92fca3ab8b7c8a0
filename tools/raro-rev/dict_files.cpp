#include "tools/raro-rev/DictFiles.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "tools/raro-rev/ToolFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kLibraryPathField = sizeof(VPHStringDict::path);
constexpr uint64_t kMaxDictFile = 200000000;

bool StartsWithVersionOne(const std::string& path, uint32_t* count) {
  std::ifstream in(FilePath(path), std::ios::binary);
  unsigned char head[8] = {};
  in.read(reinterpret_cast<char*>(head), sizeof(head));
  if (in.gcount() < 4 || head[0] != 1 || head[1] != 0 || head[2] != 0 || head[3] != 0) {
    return false;
  }
  *count = in.gcount() == 8 ? static_cast<uint32_t>(head[4]) | head[5] << 8 | head[6] << 16 |
                                  static_cast<uint32_t>(head[7]) << 24
                            : 0xFFFFFFFFu;
  return true;
}

std::string EntryPlace(uint32_t i, const DictEntry& e) {
  return "entry " + std::to_string(i) + " ('" + EntryText(e.eng) + "')";
}

}  // namespace

const char* DictFormatName(DictFormat format) {
  return format == DictFormat::kBinary ? "binary" : "text";
}

bool LibraryDictName(const std::string& path, std::string* name, std::string* error) {
  std::error_code ec;
  fs::path absolute = fs::absolute(FilePath(path), ec);
  if (!LibraryPath(ec ? path : PathText(absolute), name, error)) return false;
  if (name->size() >= kLibraryPathField) {
    *error = "'" + path + "': the dictionary's path must be shorter than " +
             std::to_string(kLibraryPathField) + " bytes (it is " +
             std::to_string(name->size()) + ")";
    return false;
  }
  return true;
}

bool LoadDict(const std::string& path, VPHStringDict* dict, DictFormat* format,
              std::string* error) {
  uint64_t size = 0;
  std::string name;
  if (!RegularFileSize(path, &size, error) || !LibraryDictName(path, &name, error)) return false;
  if (size == 0) {
    *error = "'" + path + "' is empty";
    return false;
  }
  if (size > kMaxDictFile) {
    *error = "'" + path + "' is " + std::to_string(size) +
             " bytes; a dictionary holds at most 200000000";
    return false;
  }
  uint32_t stored_count = 0;
  if (StartsWithVersionOne(path, &stored_count)) {
    *format = DictFormat::kBinary;
    int32_t n = dict->LoadFromBINFileA(name.c_str());
    if (n > 0 || (stored_count == 0 && dict->GetDataSize() == static_cast<int32_t>(size))) {
      return true;
    }
    *error = "'" + path +
             "' is a damaged binary dictionary (a record lies outside its text area, or a text "
             "lacks its NUL, or the file is shorter than its records)";
    return false;
  }
  *format = DictFormat::kText;
  if (dict->LoadFromTXTFileA(name.c_str()) > 0) return true;
  *error = "'" + path +
           "' is no dictionary: not binary (version word 1), and as text it holds no complete "
           "block (no CR LF \"durmo_res_No.\" marker, or a block lacks one of its keywords)";
  return false;
}

std::string EntryText(const char* text) { return text == nullptr ? std::string() : text; }

bool SameEntries(const VPHStringDict& a, const VPHStringDict& b, std::string* difference) {
  if (a.count != b.count) {
    *difference = "one holds " + std::to_string(a.count) + " entries, the other " +
                  std::to_string(b.count);
    return false;
  }
  static const char* const kField[] = {"key", "Chinese text", "remark"};
  for (uint32_t i = 0; i < a.count; ++i) {
    const DictEntry& x = a.entries[i];
    const DictEntry& y = b.entries[i];
    const char* xt[] = {x.eng, x.chi, x.remark};
    const char* yt[] = {y.eng, y.chi, y.remark};
    const uint32_t xl[] = {x.eng_len, x.chi_len, x.remark_len};
    const uint32_t yl[] = {y.eng_len, y.chi_len, y.remark_len};
    for (int k = 0; k < 3; ++k) {
      if (EntryText(xt[k]) != EntryText(yt[k]) || xl[k] != yl[k]) {
        *difference = EntryPlace(i, x) + ": its " + kField[k] + " differs";
        return false;
      }
    }
  }
  return true;
}

bool SaveDictAsNewText(VPHStringDict& dict, const std::string& path, std::string* error) {
  std::error_code ec;
  if (fs::exists(FilePath(path), ec)) {
    *error = "'" + path + "' exists already; a save appends, so give a new file name";
    return false;
  }
  std::string temporary = path + ".partial";
  std::string name;
  if (!LibraryDictName(temporary, &name, error)) return false;
  fs::path folder = FilePath(path).parent_path();
  if (!folder.empty() && !fs::create_directories(folder, ec) && ec) {
    *error = "cannot create the folder '" + PathText(folder) + "': " + ec.message();
    return false;
  }
  fs::remove(FilePath(temporary), ec);
  int32_t written = dict.SaveToTXTFileA(name.c_str());
  uint64_t size = 0;
  std::string ignored;
  bool saved = written > 0 && RegularFileSize(temporary, &size, &ignored) &&
               size == static_cast<uint64_t>(written);
  if (!saved) {
    *error = "cannot write '" + path + "'";
    fs::remove(FilePath(temporary), ec);
    return false;
  }
  if (dict.count > 0) {
    VPHStringDict check;
    std::string difference;
    if (check.LoadFromTXTFileA(name.c_str()) <= 0 || !SameEntries(dict, check, &difference)) {
      *error = "the entries do not survive the text format (" +
               (difference.empty() ? std::string("the saved text does not load") : difference) +
               "; a text holds a keyword of the format?); '" + path + "' not written";
      fs::remove(FilePath(temporary), ec);
      return false;
    }
  }
  return MoveIntoPlace(temporary, path, error);
}
