// FaultInBeside: the pages of new blocks come from the system on a thread of their own while the
// caller fills them, and what the blocks hold is never changed.
#include "platform/System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace raro_test {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// The byte a block holds at `at` once it is filled (never 0).
char Fill(size_t at) { return static_cast<char>('A' + at % 23); }

TEST(PageFaultInTest, BlocksFilledBeforeAndWhileTheirPagesComeInKeepEveryByte) {
  // The first block half filled already, the second untouched; the caller fills the rest of
  // both from the front while the thread runs, as a text load does.
  const size_t sizes[2] = {40 * kMiB + 123, 9 * kMiB};
  std::unique_ptr<char[]> first(new char[sizes[0]]);
  std::unique_ptr<char[]> second(new char[sizes[1]]);
  for (size_t at = 0; at < sizes[0] / 2; ++at) first[at] = Fill(at);
  void* const blocks[2] = {first.get(), second.get()};
  PageFaultIn* fault_in = FaultInBeside(blocks, sizes, 2);
  for (size_t at = sizes[0] / 2; at < sizes[0]; ++at) first[at] = Fill(at);
  for (size_t at = 0; at < sizes[1]; ++at) second[at] = Fill(at);
  EndFaultIn(fault_in);
  size_t wrong = 0;
  for (size_t at = 0; at < sizes[0]; ++at) wrong += first[at] != Fill(at);
  for (size_t at = 0; at < sizes[1]; ++at) wrong += second[at] != Fill(at);
  EXPECT_EQ(wrong, 0u);
}

TEST(PageFaultInTest, StoppedAtOnceItLeavesTheBlockAsItWas) {
  const size_t size = 64 * kMiB;
  std::vector<char> block(size, 'x');
  void* const blocks[1] = {block.data()};
  EndFaultIn(FaultInBeside(blocks, &size, 1));
  EXPECT_EQ(std::count(block.begin(), block.end(), 'x'), static_cast<std::ptrdiff_t>(size));
  EndFaultIn(nullptr);  // what a caller gets where nothing runs
}

#ifndef _WIN32
// Pages of [block, block + size) that are in memory.
size_t ResidentPages(const char* block, size_t size) {
  const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size + page - 1) & ~(page - 1);
  std::vector<unsigned char> in((end - begin) / page);
  if (mincore(reinterpret_cast<void*>(begin), end - begin, in.data()) != 0) return 0;
  size_t resident = 0;
  for (unsigned char flags : in) resident += flags & 1;
  return resident;
}

TEST(PageFaultInTest, AFreshBlockComesInWholeWithoutAWriteOfTheCaller) {
  const size_t size = 32 * kMiB;
  void* mapped = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  char* block = static_cast<char*>(mapped);
  const size_t pages = size / static_cast<size_t>(sysconf(_SC_PAGESIZE));
  ASSERT_EQ(ResidentPages(block, size), 0u);
  void* const blocks[1] = {block};
  PageFaultIn* fault_in = FaultInBeside(blocks, &size, 1);
  if (fault_in == nullptr) {
    munmap(mapped, size);
    GTEST_SKIP() << "this system faults no pages in without writing them";
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (ResidentPages(block, size) < pages && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EndFaultIn(fault_in);
  EXPECT_EQ(ResidentPages(block, size), pages);
  size_t nonzero = 0;
  for (size_t at = 0; at < size; ++at) nonzero += block[at] != 0;
  EXPECT_EQ(nonzero, 0u);
  munmap(mapped, size);
}
#endif

}  // namespace
}  // namespace raro_test
