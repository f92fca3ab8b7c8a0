#include "tests/tool/SmallDisk.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/tool/ToolRunner.h"

namespace fs = std::filesystem;

namespace raro_test {

SmallDisk::SmallDisk(const std::string& at) : folder(at) {
  fs::create_directories(fs::u8path(folder));
  // Under Wine the Linux machine's mount (RunProgram starts it through the Linux shell) mounts
  // the tmpfs on the folder's Unix path, and raro-rev.exe meets the full disk as Windows says it.
  ToolRun run = RunProgram({"mount", "-t", "tmpfs", "-o", "size=200k", "tmpfs", folder});
  mounted = run.status == 0;
  if (!mounted) why_not = "mounting a 200 KiB tmpfs was refused (needs root): " + run.err;
}

SmallDisk::~SmallDisk() {
  if (mounted) RunProgram({"umount", folder});
}

void SmallDisk::Fill(uint64_t room) const {
  const std::string filler = folder + "/filler";
  std::FILE* f = std::fopen(filler.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::string block(4096, 'f');
  uint64_t size = 0;
  while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
    size += block.size();
  }
  std::fclose(f);
  if (room > 0) fs::resize_file(filler, size > room ? size - room : 0);
}

}  // namespace raro_test
