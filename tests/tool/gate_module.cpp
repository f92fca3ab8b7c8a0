// A module with the rebuild's export that holds the call at a gate, for the test of two
// rebuilds into one data file: it makes ROOT/gate-entered, waits until ROOT/gate-open exists
// (two minutes at most), then passes the call on to the module named in ROOT/gate-module. When
// ROOT/gate-append exists, its bytes are added to the data file after the call, as a module that
// wrote more than its index says would. When ROOT/gate-print exists, its bytes go to standard
// output first, as lines the module prints. When ROOT/gate-busy exists, a thread of the module
// appends its bytes to the data file again and again from the start of the call, as a module's
// own thread that writes while the call waits. When ROOT/gate-throw exists, the call ends, after
// the real one, with a C++ exception that the tool does not expect (where the two share a C++
// runtime, as on Linux): an exception that reaches the tool's main.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "raro_rev/CompressCHS.h"
#include "raro-rev/system/ToolSystem.h"

namespace fs = std::filesystem;

extern "C" RARO_EXPORT void RARO_CDECL _0195_Compress_CHS_02(const char* index_in,
                                                             const char* base_data,
                                                             const char* prefix, const char* root,
                                                             const char* index_out,
                                                             const char* data_out,
                                                             ProgressCallback progress) {
  std::string folder = root;
  std::ifstream busy(folder + "/gate-busy", std::ios::binary);
  if (busy) {
    std::string bytes((std::istreambuf_iterator<char>(busy)), std::istreambuf_iterator<char>());
    std::string path = data_out;
    std::thread([bytes, path] {
      for (;;) {
        std::ofstream(path, std::ios::binary | std::ios::app) << bytes;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }).detach();
  }
  // Made whole under another name first: a test that sees gate-entered sees its last state.
  std::ofstream(folder + "/gate-entering").put('1');
  std::error_code renamed;
  fs::rename(folder + "/gate-entering", folder + "/gate-entered", renamed);
  auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
  while (!fs::exists(folder + "/gate-open") && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream print(folder + "/gate-print", std::ios::binary);
  if (print) {
    std::string lines((std::istreambuf_iterator<char>(print)), std::istreambuf_iterator<char>());
    fwrite(lines.data(), 1, lines.size(), stdout);
    fflush(stdout);
  }
  std::ifstream named(folder + "/gate-module", std::ios::binary);
  std::string module((std::istreambuf_iterator<char>(named)), std::istreambuf_iterator<char>());
  std::string error;
  auto rebuild = reinterpret_cast<decltype(&_0195_Compress_CHS_02)>(
      LoadModuleExport(module, "_0195_Compress_CHS_02", &error));
  if (rebuild != nullptr) rebuild(index_in, base_data, prefix, root, index_out, data_out, progress);
  std::ifstream extra(folder + "/gate-append", std::ios::binary);
  if (extra) {
    std::ofstream(data_out, std::ios::binary | std::ios::app) << extra.rdbuf();
  }
  if (fs::exists(folder + "/gate-throw")) throw std::runtime_error("the gate module threw");
}
