// Text loads timed without Google Benchmark, so that the same program runs natively and as the
// Windows build under Wine, and the two can be held side by side:
//
//   raro_bench_txt_load [--entries=N] [--runs=R]
//   raro_bench_txt_load --machine        only the machine's lines (for the benchmark scripts)
//
// Loads the generated benchmark dictionary (BenchDictionary.h) R times each from memory and from
// a file in a temporary folder, and prints the machine, then one line per figure:
// "figure NAME MB_PER_S MEDIAN_MS BEST_MS" for LoadFromTXTBuffer and LoadFromTXTFileA (repeated
// into one dictionary, and "_new": each into a new one), a memchr pass over the text and a copy of
// it into a fresh block, then the phases of a buffer load one by one: "phase_measure" (the
// counting pass over the caller's text), "phase_cut" (the cut of a pool that holds the text
// already) and "phase_copy_and_cut" (the cut copying the text into the pool as it goes, as a
// buffer load does). Exit 1 when a load does not give the generated entries; never for a timing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bench/BenchDictionary.h"
#include "bench/MachineInfo.h"
#include "dict/KeywordScan.h"
#include "raro_rev/VPHStringDict.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
  double median_ms, best_ms;
};

template <class Run>
Timing Time(int runs, Run run) {
  std::vector<double> ms;
  for (int k = 0; k < runs; ++k) {
    const auto start = Clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front()};
}

void Print(const char* name, size_t bytes, const Timing& t) {
  printf("figure %s %.0f %.2f %.2f\n", name, t.median_ms > 0 ? bytes / 1e3 / t.median_ms : 0,
         t.median_ms, t.best_ms);
}

}  // namespace

int main(int argc, char** argv) {
  unsigned entries = 500000;
  int runs = 7;
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--entries=", 10) == 0) entries = static_cast<unsigned>(atoi(argv[i] + 10));
    else if (strncmp(argv[i], "--runs=", 7) == 0) runs = atoi(argv[i] + 7);
    else if (strcmp(argv[i], "--machine") == 0) runs = 0;
    else {
      fprintf(stderr, "usage: raro_bench_txt_load [--entries=N] [--runs=R] | --machine\n");
      return 2;
    }
  }
  printf("%s", MachineDescription().c_str());
  if (runs == 0) return 0;
  if (entries < 1 || runs < 1) return 2;
  const std::string text = MakeText(MakeEntries(entries));
#ifdef _WIN32
  const char* tmp = getenv("TEMP");
#else
  const char* tmp = getenv("TMPDIR");
#endif
  const std::string path = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                           "/raro-bench-txt-load-" + std::to_string(entries) + ".txt";
  if (!WriteBenchFile(path, text)) {
    fprintf(stderr, "raro_bench_txt_load: cannot write %s\n", path.c_str());
    return 1;
  }
  printf("text %zu bytes, %u entries, best and median of %d runs\n", text.size(), entries, runs);

  VPHStringDict dict;
  bool right = true;
  Print("LoadFromTXTBuffer", text.size(), Time(runs, [&] {
          right &= dict.LoadFromTXTBuffer(text.c_str()) == static_cast<int32_t>(entries);
        }));
  Print("LoadFromTXTFileA", text.size(), Time(runs, [&] {
          right &= dict.LoadFromTXTFileA(path.c_str()) == static_cast<int32_t>(entries);
        }));
  // The same loads, each into a dictionary just constructed (made and destroyed outside the
  // timing): every page of the pool and the table then comes fresh from the system.
  for (bool from_file : {false, true}) {
    std::vector<double> ms;
    for (int k = 0; k < runs; ++k) {
      auto fresh = std::make_unique<VPHStringDict>();
      const auto start = Clock::now();
      const int32_t got = from_file ? fresh->LoadFromTXTFileA(path.c_str())
                                    : fresh->LoadFromTXTBuffer(text.c_str());
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      right &= got == static_cast<int32_t>(entries);
    }
    std::sort(ms.begin(), ms.end());
    Print(from_file ? "LoadFromTXTFileA_new" : "LoadFromTXTBuffer_new", text.size(),
          Timing{ms[ms.size() / 2], ms.front()});
  }
  const void* volatile found = nullptr;
  Print("memchr", text.size(), Time(runs, [&] { found = memchr(text.data(), 0, text.size() + 1); }));
  Print("copy_to_fresh_block", text.size(), Time(runs, [&] {
          char* block = static_cast<char*>(::operator new(text.size() + 4));
          memcpy(block, text.data(), text.size());
          found = block;
          ::operator delete(block);
        }));
  // The phases, on a pool and a table of their own that every run reuses.
  const ScanKernel kernel = FastestScanKernel();
  TextExtent extent{0, 0};
  Print("phase_measure", text.size(),
        Time(runs, [&] { extent = MeasureText(text.c_str(), SIZE_MAX, kernel); }));
  right &= extent.length == text.size() && extent.markers == entries;
  std::unique_ptr<char[]> pool(new char[text.size() + 4]);
  std::unique_ptr<DictEntry[]> table(new DictEntry[entries]);
  const size_t cut_length = text.size() + 2;  // the CR LF a load puts behind the text
  auto end_pool = [&] {
    memcpy(pool.get() + text.size(), "\r\n\0\0", 4);
  };
  std::vector<double> cut_ms;
  for (int k = 0; k < runs; ++k) {
    memcpy(pool.get(), text.data(), text.size());
    end_pool();
    const auto start = Clock::now();
    right &= CutTextBlocks(pool.get(), cut_length, text.size() + 4, TextCopy{nullptr, 0, 0},
                           table.get(), entries, kernel) == entries;
    cut_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(cut_ms.begin(), cut_ms.end());
  Print("phase_cut", text.size(), Timing{cut_ms[cut_ms.size() / 2], cut_ms.front()});
  Print("phase_copy_and_cut", text.size(), Time(runs, [&] {
          end_pool();
          right &= CutTextBlocks(pool.get(), cut_length, text.size() + 4,
                                 TextCopy{text.data(), text.size(), 0}, table.get(), entries,
                                 kernel) == entries;
        }));
  remove(path.c_str());
  if (!right) {
    fprintf(stderr, "raro_bench_txt_load: a load did not give the %u entries\n", entries);
    return 1;
  }
  return 0;
}
