// Loads the built module by name at run time and rebuilds through its export, as a host does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "raro_rev/CompressCHS.h"
#include "pack/PackIndex.h"
#include "tests/PackFixture.h"
#include "tests/TestSupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace raro_test {
namespace {

typedef void(RARO_CDECL* RebuildFunction)(const char*, const char*, const char*, const char*,
                                          const char*, const char*, ProgressCallback);

class LoadedModule {
 public:
  explicit LoadedModule(const char* path) {
#ifdef _WIN32
    handle_ = LoadLibraryA(path);
#else
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
#endif
  }
  ~LoadedModule() {
    if (handle_ == nullptr) return;
#ifdef _WIN32
    FreeLibrary(static_cast<HMODULE>(handle_));
#else
    dlclose(handle_);
#endif
  }
  bool loaded() const { return handle_ != nullptr; }
  RebuildFunction Find(const char* name) const {
#ifdef _WIN32
    return reinterpret_cast<RebuildFunction>(
        reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name)));
#else
    return reinterpret_cast<RebuildFunction>(dlsym(handle_, name));
#endif
  }

 private:
  void* handle_ = nullptr;
};

TEST(ModuleHostTest, RebuildsThroughTheExportedName) {
  LoadedModule module(RARO_MODULE_PATH);
  ASSERT_TRUE(module.loaded()) << RARO_MODULE_PATH;
  RebuildFunction rebuild = module.Find("_0195_Compress_CHS_02");
  ASSERT_NE(rebuild, nullptr);

  TempDir dir;
  const std::string index_in = dir.Path("pack.idx"), base = dir.Path("pack.dat");
  const std::string root = dir.Path("root"), index_out = dir.Path("new/pack.idx");
  WriteBytes(base, std::string(33, 'b'));
  WriteBytes(index_in, MakeIndex({{1, 2, 100 << 2 | 2, 0, 0}, {3, 4, 0, 0, 0}}));
  const std::string resource = SampleBytes(100, 9);
  WriteBytes(ReplacementName(root, "ui", 0, 4), resource);
  WriteBytes(ReplacementName(root, "ui", 1, 0), "raw");

  ProgressLog log;
  StdoutCapture capture;
  rebuild(index_in.c_str(), base.c_str(), "ui", root.c_str(), index_out.c_str(), base.c_str(),
          &ProgressLog::Record);
  EXPECT_EQ(capture.Finish(), std::string("0") + kLineEnd + "1" + kLineEnd);
  EXPECT_EQ(log.calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 2}, {1, 2}, {2, 2}}));

  std::vector<PackIndexEntry> out = ParseIndex(ReadBytes(index_out));
  const std::string data = ReadBytes(base);
  EXPECT_EQ(DataOffset(out[0]), 33u);
  EXPECT_EQ(out[0].size_flags, 100u << 2 | 2);
  EXPECT_EQ(Decompress(data.substr(33, StoredSize(out[0])), 100), resource);
  EXPECT_EQ(DataOffset(out[1]), 33u + StoredSize(out[0]));
  EXPECT_EQ(data.substr(DataOffset(out[1])), "raw");
}

TEST(ModuleHostTest, RefusalsAHostCanSee) {
  LoadedModule module(RARO_MODULE_PATH);
  ASSERT_TRUE(module.loaded());
  RebuildFunction rebuild = module.Find("_0195_Compress_CHS_02");
  ASSERT_NE(rebuild, nullptr);
  TempDir dir;
  const std::string index_in = dir.Path("pack.idx"), base = dir.Path("pack.dat");
  const std::string root = dir.Path("root");
  WriteBytes(base, "data");
  auto run = [&](const std::string& the_root, const std::string& index_out,
                 const std::string& data_out, std::vector<std::pair<int32_t, int32_t>>* calls) {
    ProgressLog log;
    StdoutCapture capture;
    rebuild(index_in.c_str(), base.c_str(), "ui", the_root.c_str(), index_out.c_str(),
            data_out.c_str(), &ProgressLog::Record);
    *calls = log.calls;
    return capture.Finish();
  };
  std::vector<std::pair<int32_t, int32_t>> calls;

  // An empty index under a root whose names could not be made: copied byte for byte.
  const std::string empty_index = MakeIndex({}, "tail");
  WriteBytes(index_in, empty_index);
  EXPECT_EQ(run(std::string(1004, 'r'), dir.Path("copy.idx"), base, &calls), "");
  EXPECT_EQ(calls, (std::vector<std::pair<int32_t, int32_t>>{{0, 0}}));
  EXPECT_EQ(ReadBytes(dir.Path("copy.idx")), empty_index);

  // Index-out naming the data file by another spelling: nothing written, no callback.
  WriteBytes(index_in, MakeIndex({{1, 2, 0, 0, 0}}));
  WriteBytes(ReplacementName(root, "ui", 0, 0), "raw");
  std::string other_spelling = dir.Path("sub/../pack.dat");
  std::replace(other_spelling.begin(), other_spelling.end(), '/', '\\');
  EXPECT_NE(run(root, other_spelling, base, &calls), "");
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(ReadBytes(base), "data");

  // A replacement of 5 GiB stops the rebuild; no index is written.
  WriteBytes(index_in, MakeIndex({{1, 2, 0, 0, 0}, {3, 4, 0, 0, 0}}));
  MakeSparseFile(ReplacementName(root, "ui", 1, 0), uint64_t{5} << 30);
  EXPECT_EQ(run(root, dir.Path("big.idx"), base, &calls),
            std::string("0") + kLineEnd + "\xCC\xAB\xB4\xF3\xC1\xCB" + kLineEnd);
  EXPECT_FALSE(FileExists(dir.Path("big.idx")));
  EXPECT_EQ(calls.size(), 1u);
}

TEST(ModuleHostTest, ExportsNothingElseAHostCouldBindTo) {
  LoadedModule module(RARO_MODULE_PATH);
  ASSERT_TRUE(module.loaded());
  for (const char* name : {"ReadFileRegion", "_Z14ReadFileRegionPKcPvjjj", "MakeDirsForFile",
                           "g_file_calls", "RestoreFileCalls", "_Z16RestoreFileCallsv"}) {
    EXPECT_EQ(module.Find(name), nullptr) << name;
  }
}

}  // namespace
}  // namespace raro_test
