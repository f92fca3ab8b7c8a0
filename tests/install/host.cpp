// Loads a dictionary with the installed library and prints the Chinese text of one key, as GBK
// bytes in hexadecimal: "host DICT KEY". Exit 1 when the file does not load or the key is absent.
#include <raro_rev/CompressCHS.h>
#include <raro_rev/VPHStringDict.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  // The rebuild's callback type comes from the other public header.
  ProgressCallback no_progress = nullptr;
  (void)no_progress;
  VPHStringDict dict;
  if (dict.LoadFromTXTFileA(argv[1]) <= 0) return 1;
  const DictEntry* entry = dict.FindEntry(argv[2]);
  if (entry == nullptr) return 1;
  for (uint32_t i = 0; i < entry->chi_len; ++i) {
    std::printf("%02x", static_cast<unsigned char>(entry->chi[i]));
  }
  std::printf("\n");
  return 0;
}
