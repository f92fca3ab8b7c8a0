// Runs a fuzz target over saved inputs without libFuzzer, so that any compiler can replay the
// corpus as a regression test: every file named, and every file in every folder named, in name
// order. A broken property or a sanitizer report ends the run; the last name printed is its input.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/FuzzSupport.h"

int main(int argc, char** argv) {
  std::vector<std::filesystem::path> inputs;
  for (int a = 1; a < argc; ++a) {
    std::error_code error;
    if (std::filesystem::is_directory(argv[a], error)) {
      for (const auto& item : std::filesystem::directory_iterator(argv[a])) {
        if (item.is_regular_file()) inputs.push_back(item.path());
      }
    } else {
      inputs.emplace_back(argv[a]);
    }
  }
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    fprintf(stderr, "usage: %s FILE_OR_FOLDER...  (no inputs found)\n", argv[0]);
    return 1;
  }
  for (const auto& input : inputs) {
    std::string bytes;
    if (!raro_fuzz::ReadWholeFile(input.string(), &bytes)) {
      fprintf(stderr, "cannot read %s\n", input.string().c_str());
      return 1;
    }
    fprintf(stderr, "%s\n", input.string().c_str());
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  }
  fprintf(stderr, "replayed %zu inputs\n", inputs.size());
  return 0;
}
