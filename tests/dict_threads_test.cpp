// Dictionaries used on several threads at once, each thread with dictionaries of its own: the
// loads from files and the saves share only the library's file layer, whose handles one thread
// opens while another closes its own. (The sanitizer stages, ThreadSanitizer above all, see what
// such threads share.)
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "raro_rev/VPHStringDict.h"
#include "tests/TestSupport.h"

namespace {

using raro_test::TempDir;
using raro_test::WriteBytes;

std::string Word(uint32_t value) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(value >> (8 * i));
  return bytes;
}

// A binary dictionary of one entry, "bin" -> "chi", with an empty remark.
std::string OneEntryBinFile() {
  return Word(1) + Word(1) + Word(0) + Word(4) + Word(8) + Word(3) + Word(3) + Word(0) +
         std::string("bin\0chi\0\0", 9);
}

// A text dictionary of `n` entries, saved by the library itself.
std::string SavedText(const TempDir& dir, int n) {
  VPHStringDict dict;
  for (int i = 0; i < n; ++i) {
    const std::string key = "key" + std::to_string(1000 + i);
    EXPECT_NE(dict.AddEntry(key.c_str(), ("chi" + std::to_string(i)).c_str(), "r"), nullptr);
  }
  const std::string name = dir.Path("shared.txt");
  EXPECT_GT(dict.SaveToTXTFileA(name.c_str()), 0);
  return name;
}

TEST(DictThreads, FileLoadsAndSavesOnSeveralThreadsAtOnce) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 40;
  constexpr int kEntries = 50;
  TempDir dir;
  const std::string text = SavedText(dir, kEntries);
  const std::string binary = dir.Path("shared.bin");
  WriteBytes(binary, OneEntryBinFile());

  std::atomic<int> wrong{0};
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // The threads start together, so that their opens and closes interleave.
      ready.fetch_add(1);
      while (ready.load() < kThreads) std::this_thread::yield();
      const std::string own = dir.Path("thread" + std::to_string(t) + ".txt");
      VPHStringDict from_text, from_binary, saved;
      for (int round = 0; round < kRounds; ++round) {
        wrong += from_text.LoadFromTXTFileA(text.c_str()) != kEntries;
        wrong += from_text.FindEntry("key1007") == nullptr;
        wrong += from_binary.LoadFromBINFileA(binary.c_str()) != 1;
        wrong += std::string(from_binary.entries[0].chi) != "chi";
        wrong += from_text.ReloadTXTFile() != kEntries;
        if (round % 8 == 0) {
          // A save appends to the thread's own file; the next load reads every run of it.
          wrong += from_text.SaveToTXTFileA(own.c_str()) <= 0;
          wrong += saved.LoadFromTXTFileA(own.c_str()) != kEntries * (round / 8 + 1);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
