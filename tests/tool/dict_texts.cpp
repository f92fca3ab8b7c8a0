#include "tests/tool/DictTexts.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "raro_rev/VPHStringDict.h"
#include "tests/TestSupport.h"

namespace raro_test {

const char kDictHeader[] =
    "Vorpenhale VPHStringDict::SaveToTXTFileA Ver.0.19 2012-03-05 16:00:00\r\n\r\n\r\n";
const char kDictTrailer[] = "\r\n\r\n\r\ndurmo_res_All_End\r\n";
const char kCancelGbk[] = "\xC8\xA1\xCF\xFB";
const char kCancelUtf8[] = "\xE5\x8F\x96\xE6\xB6\x88";
const char kHelloGbk[] = "\xC4\xE3\xBA\xC3";
const char kHelloUtf8[] = "\xE4\xBD\xA0\xE5\xA5\xBD";
const char kWorldGbk[] = "\xCA\xC0\xBD\xE7";
const char kWorldUtf8[] = "\xE4\xB8\x96\xE7\x95\x8C";

void PrintTo(const Entry& e, std::ostream* os) {
  *os << "{'" << e.eng << "', '" << e.chi << "', '" << e.remark << "'}";
}

std::string Block(int i, const std::string& eng, const std::string& chi,
                  const std::string& remark) {
  char number[16];
  snprintf(number, sizeof(number), "%08d", i);
  return std::string("\r\ndurmo_res_No.") + number + "\r\ndurmo_res_ENG_Start\r\n" + eng +
         "\r\ndurmo_res_ENG_End\r\ndurmo_res_CHI_Start\r\n" + chi +
         "\r\ndurmo_res_CHI_End\r\ndurmo_res_Remark00_Start\r\n" + remark +
         "\r\ndurmo_res_Remark00_End\r\n";
}

std::string TextDict(const std::vector<Entry>& entries) {
  std::string text = kDictHeader;
  for (size_t i = 0; i < entries.size(); ++i) {
    text += Block(static_cast<int>(i), entries[i].eng, entries[i].chi, entries[i].remark);
  }
  return text + kDictTrailer;
}

namespace {
void PutLe32(std::string* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<char>(v >> (8 * k)));
}
}  // namespace

std::string BinaryDict(const std::vector<Entry>& entries) {
  std::string head, records, texts;
  PutLe32(&head, 1);
  PutLe32(&head, static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    const std::string* parts[3] = {&e.eng, &e.chi, &e.remark};
    uint32_t positions[3];
    for (int k = 0; k < 3; ++k) {
      positions[k] = static_cast<uint32_t>(texts.size());
      texts += *parts[k];
      texts.push_back('\0');
    }
    for (uint32_t p : positions) PutLe32(&records, p);
    for (const std::string* t : parts) PutLe32(&records, static_cast<uint32_t>(t->size()));
  }
  return head + records + texts;
}

std::vector<Entry> LoadedEntries(const std::string& path) {
  std::string bytes = ReadBytes(path);
  bool binary = bytes.compare(0, 4, std::string("\x01\0\0\0", 4)) == 0;
  VPHStringDict dict;
  int32_t n = binary ? dict.LoadFromBINFileA(path.c_str()) : dict.LoadFromTXTFileA(path.c_str());
  std::vector<Entry> entries;
  for (int32_t i = 0; i < n; ++i) {
    const DictEntry& e = dict.entries[i];
    entries.push_back({std::string(e.eng, e.eng_len), std::string(e.chi, e.chi_len),
                       std::string(e.remark, e.remark_len)});
  }
  return entries;
}

std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) {
    names.push_back(item.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace raro_test
