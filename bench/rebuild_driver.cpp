// Runs one rebuild through the built module, as a host does: loads it by name, finds
// `_0195_Compress_CHS_02` and calls it with the given paths and a progress callback.
//
//   raro_bench_rebuild INDEX_IN BASE_DATA PREFIX ROOT INDEX_OUT DATA_OUT [MODULE]
//
// MODULE defaults to the module of this build. The rebuild prints every entry number to standard
// output (send it to /dev/null). Exit 0 when the rebuild finished (its final (count, count)
// callback came); exit 1 with one line on standard error when the module cannot be loaded or the
// rebuild stopped early.
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>

#include "raro_rev/CompressCHS.h"

namespace {

typedef void(RARO_CDECL* RebuildFunction)(const char*, const char*, const char*, const char*,
                                          const char*, const char*, ProgressCallback);

int32_t g_last_done = -1;
int32_t g_last_total = -2;

void RARO_STDCALL OnProgress(int32_t done, int32_t total) {
  g_last_done = done;
  g_last_total = total;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7 && argc != 8) {
    fprintf(stderr,
            "usage: raro_bench_rebuild INDEX_IN BASE_DATA PREFIX ROOT INDEX_OUT DATA_OUT "
            "[MODULE]\n");
    return 1;
  }
  const char* module_path = argc == 8 ? argv[7] : RARO_MODULE_PATH;
  void* module = dlopen(module_path, RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    fprintf(stderr, "raro_bench_rebuild: cannot load %s: %s\n", module_path, dlerror());
    return 1;
  }
  auto rebuild = reinterpret_cast<RebuildFunction>(dlsym(module, "_0195_Compress_CHS_02"));
  if (rebuild == nullptr) {
    fprintf(stderr, "raro_bench_rebuild: %s has no _0195_Compress_CHS_02\n", module_path);
    return 1;
  }
  rebuild(argv[1], argv[2], argv[3], argv[4], argv[5], argv[6], OnProgress);
  fflush(stdout);
  if (g_last_total < 0 || g_last_done != g_last_total) {
    fprintf(stderr, "raro_bench_rebuild: the rebuild stopped before its last entry\n");
    return 1;
  }
  return 0;
}
