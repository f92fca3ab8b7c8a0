// The dictionary against memory bandwidth: loads, saves, lookups, the prefix matcher and building
// a table with AddEntry, on a dictionary generated from a fixed seed (BenchDictionary.h). The
// summary names the machine (MachineInfo.h) and says which targets were met.
//
//   raro_bench_dict [--quick] [--entries=N] [--add-sizes=A,B] [--peer-sizes=A,B] [--keep]
//                   [Google Benchmark flags]
//
// Full: about 500,000 entries (a text file of about 100 MB); AddEntry builds 10,000 and 100,000
// entries. --quick: 5,000 entries, builds of 1,000 and 4,000, and a short minimum time (what CI
// runs). After the table of results it prints a summary with the ratios that have targets, then
// the lookups beside glibc's gettext() on dictionaries of 20,000 and 500,000 keys (LookupPeer.h;
// --peer-sizes=0 leaves them out, quick runs use 5,000). Exit 1 when a load, save or lookup does
// not give what the generated data calls for. --keep leaves the generated dict.txt and dict.bin in
// their temporary folder (for a profiler) and names it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/BenchDictionary.h"
#include "bench/LookupPeer.h"
#include "bench/MachineInfo.h"
#include "dict/TextLoadObserver.h"
#include "raro_rev/VPHStringDict.h"
#include "fileio/FileRegion.h"

namespace {

struct Options {
  uint32_t entries = 500000;
  std::vector<int64_t> add_sizes = {10000, 100000};
  std::vector<int64_t> peer_sizes = {20000, 500000};
  bool quick = false;
  bool keep = false;  // leave the generated files for a profiler
};

// Everything the benchmarks share, made once before they run.
struct Data {
  std::vector<Entry> entries;       // ascending unsigned byte order of eng, keys unique
  std::string text;                 // the text format of `entries`
  std::string dir, txt_path, bin_path, save_path;
  uint64_t bin_size = 0;
  std::vector<std::string> hits, misses;           // lookup keys, in random order
  std::vector<std::string> in_order;               // keys in table order: the cache-friendly case
  std::vector<std::vector<std::string>> pieces;    // keys cut at their spaces, for the matcher
};

Data g_data;
bool g_failed = false;

void Fail(benchmark::State& state, const std::string& what) {
  g_failed = true;
  state.SkipWithError(what.c_str());
}

void Put32(std::string& out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>(v >> (8 * k)));
}

// The binary format: version 1, count, 24-byte records of text positions and lengths, the texts.
std::string MakeBinary(const std::vector<Entry>& entries) {
  std::string head, area;
  Put32(head, 1);
  Put32(head, static_cast<uint32_t>(entries.size()));
  for (const Entry& e : entries) {
    uint32_t positions[3];
    const std::string* texts[3] = {&e.eng, &e.chi, &e.remark};
    for (int t = 0; t < 3; ++t) {
      positions[t] = static_cast<uint32_t>(area.size());
      area += *texts[t];
      area += '\0';
    }
    for (uint32_t p : positions) Put32(head, p);
    for (const std::string* t : texts) Put32(head, static_cast<uint32_t>(t->size()));
  }
  return head + area;
}

bool Prepare(const Options& options) {
  Data& d = g_data;
  d.entries = MakeEntries(options.entries);
  d.text = MakeText(d.entries);
  const char* tmp = getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                        "/raro-bench-dict.XXXXXX";
  if (mkdtemp(&pattern[0]) == nullptr) return false;
  d.dir = pattern;
  d.txt_path = d.dir + "/dict.txt";
  d.bin_path = d.dir + "/dict.bin";
  d.save_path = d.dir + "/saved.txt";
  std::string binary = MakeBinary(d.entries);
  d.bin_size = binary.size();
  if (!WriteBenchFile(d.txt_path, d.text) || !WriteBenchFile(d.bin_path, binary)) return false;

  // Lookups in random order, so that the search does not walk a cached path.
  std::mt19937_64 rng(7);
  for (size_t k = 0; k < 65536; ++k) {
    const std::string& key = d.entries[rng() % d.entries.size()].eng;
    d.hits.push_back(key);
    // Not a key: one letter more at the end, or a byte changed in the middle.
    std::string miss = key + "q";
    if (rng() % 2 == 0) miss = key.substr(0, key.size() / 2) + "~" + key.substr(key.size() / 2);
    d.misses.push_back(miss);
  }
  for (size_t k = 0; k < 65536; ++k) {
    d.in_order.push_back(d.entries[k * d.entries.size() / 65536].eng);
  }
  // The matcher is fed keys of several words, one word a piece; only sequences that a sorted
  // table serves to the end (the first word is not itself a key, no earlier key shares it) count.
  VPHStringDict dict;
  if (dict.LoadFromTXTBuffer(d.text.c_str()) != static_cast<int32_t>(d.entries.size())) {
    return false;
  }
  char out[4096];
  for (size_t k = 0; k < d.entries.size() && d.pieces.size() < 16384; k += 7) {
    const std::string& key = d.entries[k].eng;
    if (key.find(' ') == std::string::npos) continue;
    std::vector<std::string> pieces;
    for (size_t at = 0; at <= key.size();) {
      size_t space = std::min(key.find(' ', at), key.size());
      pieces.push_back(key.substr(at, space - at));
      at = space + 1;
    }
    int32_t r = 0;
    for (size_t p = 0; p < pieces.size(); ++p) {
      r = dict.MatchNextPrefix(pieces[p].c_str(), out, sizeof(out));
      if (r != (p + 1 == pieces.size() ? 2 : 1)) break;
    }
    if (r != 2) {
      dict.MakeCursorIdle();
      continue;
    }
    d.pieces.push_back(std::move(pieces));
  }
  return !d.pieces.empty();
}

void Cleanup(bool keep) {
  if (g_data.dir.empty()) return;
  if (keep) {
    fprintf(stderr, "raro_bench_dict: the generated files are kept in %s\n", g_data.dir.c_str());
    return;
  }
  unlink(g_data.txt_path.c_str());
  unlink(g_data.bin_path.c_str());
  unlink(g_data.save_path.c_str());
  rmdir(g_data.dir.c_str());
}

// Rates shown with decimal prefixes: "bytes 1.2G/s" is 1.2 GB/s.
benchmark::Counter Rate(double value, benchmark::Counter::Flags flags) {
  return benchmark::Counter(value, flags, benchmark::Counter::kIs1000);
}

// `bytes` handled once an iteration.
void SetBytesPerSecond(benchmark::State& state, uint64_t bytes) {
  state.counters["bytes"] =
      Rate(static_cast<double>(bytes), benchmark::Counter::kIsIterationInvariantRate);
}

using LoadMethod = int32_t (VPHStringDict::*)(const char*);

// Loads `source` (a text, or a file name) with `load` once an iteration; `bytes` is its size.
void LoadRepeatedly(benchmark::State& state, LoadMethod load, const std::string& source,
                    uint64_t bytes) {
  VPHStringDict dict;
  const int32_t want = static_cast<int32_t>(g_data.entries.size());
  for (auto _ : state) {
    if ((dict.*load)(source.c_str()) != want) return Fail(state, "load failed");
  }
  SetBytesPerSecond(state, bytes);
}

// The same, each load into a dictionary just constructed: the blocks are new, and every page of
// them comes fresh from the system (made and destroyed outside the timing).
void LoadIntoNewDictionary(benchmark::State& state, LoadMethod load, const std::string& source,
                           uint64_t bytes) {
  const int32_t want = static_cast<int32_t>(g_data.entries.size());
  for (auto _ : state) {
    state.PauseTiming();
    auto dict = std::make_unique<VPHStringDict>();
    state.ResumeTiming();
    if ((dict.get()->*load)(source.c_str()) != want) return Fail(state, "load failed");
    state.PauseTiming();
    dict.reset();
    state.ResumeTiming();
  }
  SetBytesPerSecond(state, bytes);
}

void LoadFromTXTBuffer(benchmark::State& state) {
  LoadRepeatedly(state, &VPHStringDict::LoadFromTXTBuffer, g_data.text, g_data.text.size());
}

void LoadFromTXTBufferNew(benchmark::State& state) {
  LoadIntoNewDictionary(state, &VPHStringDict::LoadFromTXTBuffer, g_data.text, g_data.text.size());
}

// An observer that counts what it is told, as the tool's check keeps a few numbers a block.
struct CountingObserver : TextLoadObserver {
  size_t told = 0;
  void Measured(size_t, size_t) override { ++told; }
  void PassedOver(uint32_t, TextKeyword, TextKeyword, size_t) override { ++told; }
  void Cut(uint32_t, const TextBlockPlaces&) override { ++told; }
  void Stopped(uint32_t, TextKeyword, size_t) override { ++told; }
};

// LoadFromTXTBuffer's load with an observer: what the observer costs when present (the plain
// load, beside it, runs the instantiation without one).
void LoadFromTXTBufferObserved(benchmark::State& state) {
  VPHStringDict dict;
  CountingObserver observer;
  const int32_t want = static_cast<int32_t>(g_data.entries.size());
  for (auto _ : state) {
    if (LoadTXTBufferObserved(dict, g_data.text.c_str(), &observer) != want) {
      return Fail(state, "load failed");
    }
  }
  benchmark::DoNotOptimize(observer.told);
  SetBytesPerSecond(state, g_data.text.size());
}

// The generated dictionary, loaded from memory; false (the benchmark failed) when it does not load.
bool LoadGenerated(benchmark::State& state, VPHStringDict& dict) {
  if (dict.LoadFromTXTBuffer(g_data.text.c_str()) == static_cast<int32_t>(g_data.entries.size())) {
    return true;
  }
  Fail(state, "load failed");
  return false;
}

// One pass over the same bytes: the memory-bandwidth floor of a load that must look at each one.
void MemchrPass(benchmark::State& state) {
  for (auto _ : state) {
    const void* end = memchr(g_data.text.data(), '\0', g_data.text.size() + 1);
    benchmark::DoNotOptimize(end);
  }
  SetBytesPerSecond(state, g_data.text.size());
}

// What the counting pass of a text load was before the keyword scan, and what the C library's
// strstr does on this text: every block marker found with strstr.
void MarkerScan(benchmark::State& state) {
  for (auto _ : state) {
    size_t markers = 0;
    for (const char* p = strstr(g_data.text.c_str(), "\r\ndurmo_res_No."); p != nullptr;
         p = strstr(p + 15, "\r\ndurmo_res_No.")) {
      ++markers;
    }
    if (markers != g_data.entries.size()) return Fail(state, "marker count");
  }
  SetBytesPerSecond(state, g_data.text.size());
}

// One read of the text file as a file load makes it: the size, then the whole file into a block
// of its size, the same block each time as a repeated load's pool is. The file load's floor
// beside the parse.
void ReadTextFile(benchmark::State& state) {
  std::unique_ptr<char[]> block(new char[g_data.text.size() + 4]);
  for (auto _ : state) {
    const uint32_t size = ReadFileRegion(g_data.txt_path.c_str(), nullptr, 0, 0, 0);
    if (size != g_data.text.size()) return Fail(state, "size of the text file");
    const uint32_t got = ReadFileRegion(g_data.txt_path.c_str(), block.get(), 0, 0, size);
    if (got != size) return Fail(state, "read of the text file");
  }
  SetBytesPerSecond(state, g_data.text.size());
}

void LoadFromTXTFileA(benchmark::State& state) {
  LoadRepeatedly(state, &VPHStringDict::LoadFromTXTFileA, g_data.txt_path, g_data.text.size());
}

void LoadFromTXTFileANew(benchmark::State& state) {
  LoadIntoNewDictionary(state, &VPHStringDict::LoadFromTXTFileA, g_data.txt_path,
                        g_data.text.size());
}

void LoadFromBINFileA(benchmark::State& state) {
  LoadRepeatedly(state, &VPHStringDict::LoadFromBINFileA, g_data.bin_path, g_data.bin_size);
}

void SaveToTXTFileA(benchmark::State& state) {
  VPHStringDict dict;
  if (!LoadGenerated(state, dict)) return;
  int32_t written = 0;
  for (auto _ : state) {
    state.PauseTiming();
    unlink(g_data.save_path.c_str());  // a save appends; each one starts from no file
    state.ResumeTiming();
    written = dict.SaveToTXTFileA(g_data.save_path.c_str());
    // Only the header's time differs from the generated text.
    if (written != static_cast<int32_t>(g_data.text.size())) return Fail(state, "save size");
  }
  SetBytesPerSecond(state, static_cast<uint64_t>(written));
}

void FindEntryOf(benchmark::State& state, const std::vector<std::string>& keys, bool hit) {
  VPHStringDict dict;
  if (!LoadGenerated(state, dict)) return;
  std::vector<const char*> queries;
  for (const std::string& k : keys) queries.push_back(k.c_str());
  const size_t mask = queries.size() - 1;  // a power of two
  size_t i = 0;
  for (auto _ : state) {
    DictEntry* e = dict.FindEntry(queries[i++ & mask]);
    benchmark::DoNotOptimize(e);
    if ((e != nullptr) != hit) return Fail(state, hit ? "a key was not found" : "a miss was found");
  }
  state.counters["lookups"] =
      Rate(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void FindEntryHit(benchmark::State& state) { FindEntryOf(state, g_data.hits, true); }
void FindEntryMiss(benchmark::State& state) { FindEntryOf(state, g_data.misses, false); }
void FindEntryInOrder(benchmark::State& state) { FindEntryOf(state, g_data.in_order, true); }

// One whole key a run, piece by piece.
void MatchNextPrefix(benchmark::State& state) {
  VPHStringDict dict;
  if (!LoadGenerated(state, dict)) return;
  char out[4096];
  size_t k = 0;
  uint64_t pieces = 0;
  for (auto _ : state) {
    const std::vector<std::string>& sequence = g_data.pieces[k++ % g_data.pieces.size()];
    int32_t r = 0;
    for (const std::string& piece : sequence) r = dict.MatchNextPrefix(piece.c_str(), out, sizeof(out));
    if (r != 2) return Fail(state, "a sequence did not complete");
    pieces += sequence.size();
  }
  state.counters["pieces"] = Rate(static_cast<double>(pieces), benchmark::Counter::kIsRate);
}

// Builds a table of state.range(0) entries with AddEntry, in key order or at random.
void AddEntries(benchmark::State& state, bool sorted) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<const Entry*> order;
  std::mt19937_64 rng(11);
  for (size_t i = 0; i < g_data.entries.size(); ++i) order.push_back(&g_data.entries[i]);
  std::shuffle(order.begin(), order.end(), rng);
  order.resize(std::min(n, order.size()));
  if (sorted) std::sort(order.begin(), order.end());  // entries are stored in key order
  for (auto _ : state) {
    VPHStringDict dict;
    for (const Entry* e : order) {
      if (dict.AddEntry(e->eng.c_str(), e->chi.c_str(), e->remark.c_str()) == nullptr) {
        return Fail(state, "AddEntry failed");
      }
    }
    if (dict.count != order.size()) return Fail(state, "entry count");
  }
  state.SetComplexityN(static_cast<int64_t>(order.size()));
  state.counters["entries"] =
      Rate(static_cast<double>(order.size()), benchmark::Counter::kIsIterationInvariantRate);
}

// Shows every run as the console does and keeps the figures the summary needs.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      // A repeated benchmark reports its median; a single run reports itself.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      for (const auto& counter : run.counters) figures_[name][counter.first] = counter.second.value;
    }
  }

  double Figure(const std::string& name, const std::string& counter) const {
    auto f = figures_.find(name);
    if (f == figures_.end()) return 0;
    auto c = f->second.find(counter);
    return c == f->second.end() ? 0 : c->second;
  }

 private:
  std::map<std::string, std::map<std::string, double>> figures_;
};

// "met" or "missed"; quick runs and benchmarks left out by a filter are not judged.
const char* Verdict(bool met, bool quick, bool ran) {
  if (!ran) return "not run";
  if (quick) return "quick run, not judged";
  return met ? "met" : "missed";
}

void PrintSummary(const SummaryReporter& r, const Options& options) {
  const double mb = g_data.text.size() / 1e6;
  const double load = r.Figure("LoadFromTXTBuffer", "bytes") / 1e6;
  const double floor = r.Figure("memchr", "bytes") / 1e6;
  const double file = r.Figure("LoadFromTXTFileA", "bytes") / 1e6;
  const double read = r.Figure("read_text_file", "bytes") / 1e6;
  const double save = r.Figure("SaveToTXTFileA", "bytes") / 1e6;
  const double hits = r.Figure("FindEntry/hit", "lookups");
  const double misses = r.Figure("FindEntry/miss", "lookups");
  const bool quick = options.quick;
  // The file load against the buffer load plus one read of the file, in time.
  const double file_ms = file > 0 ? mb / file * 1e3 : 0;
  const double budget_ms = load > 0 && read > 0 ? mb / load * 1e3 + mb / read * 1e3 : 0;
  printf("\nsummary: %zu entries, text %.1f MB, binary %.1f MB (MB = 10^6 bytes)\n",
         g_data.entries.size(), mb, g_data.bin_size / 1e6);
  printf("%s", MachineDescription().c_str());
  printf("  LoadFromTXTBuffer %8.0f MB/s  (target >= 2000: %s)\n", load,
         Verdict(load >= 2000, quick, load > 0));
  const double fresh = r.Figure("LoadFromTXTBuffer/new_dictionary", "bytes") / 1e6;
  printf("                    %8.0f MB/s  into a new dictionary: every page of the pool and the "
         "table comes fresh from the system  (target >= 2500: %s)\n",
         fresh, Verdict(fresh >= 2500, quick, fresh > 0));
  printf("                    %8.0f MB/s  with an observer told each block (the plain load "
         "has none)\n",
         r.Figure("LoadFromTXTBuffer/observed", "bytes") / 1e6);
  printf("  memchr pass       %8.0f MB/s  memchr/load %.2f  (target <= 5: %s)\n", floor,
         load > 0 ? floor / load : 0, Verdict(floor <= 5 * load, quick, load > 0 && floor > 0));
  printf("  strstr markers    %8.0f MB/s  (the C library's strstr counting the markers, as the "
         "counting pass did before the keyword scan)\n",
         r.Figure("marker_scan", "bytes") / 1e6);
  printf("  LoadFromTXTFileA  %8.0f MB/s  %.1f ms against %.1f ms for the buffer load plus one "
         "read of the file (%.0f MB/s): %.2fx  (target <= 1.20x: %s)\n",
         file, file_ms, budget_ms, read, budget_ms > 0 ? file_ms / budget_ms : 0,
         Verdict(file_ms <= 1.2 * budget_ms, quick, file > 0 && budget_ms > 0));
  printf("                    %8.0f MB/s  into a new dictionary\n",
         r.Figure("LoadFromTXTFileA/new_dictionary", "bytes") / 1e6);
  printf("  SaveToTXTFileA    %8.0f MB/s  (target >= 1000: %s)\n", save,
         Verdict(save >= 1000, quick, save > 0));
  printf("  LoadFromBINFileA  %8.0f MB/s\n", r.Figure("LoadFromBINFileA", "bytes") / 1e6);
  printf("  FindEntry         %8.2f M hits/s, %.2f M misses/s  (against gettext: below)\n",
         hits / 1e6, misses / 1e6);
  printf("                    %8.2f M hits/s with the keys in table order\n",
         r.Figure("FindEntry/in_order", "lookups") / 1e6);
  printf("  MatchNextPrefix   %8.2f M pieces/s\n", r.Figure("MatchNextPrefix", "pieces") / 1e6);
  for (const char* order : {"AddEntry/sorted", "AddEntry/random"}) {
    printf("  %-16s", order);
    for (int64_t n : options.add_sizes) {
      printf("  %7" PRId64 ": %10.0f entries/s", n,
             r.Figure(std::string(order) + "/" + std::to_string(n), "entries"));
    }
    printf("\n");
  }
}

// "A,B,...": false when a part is not a number.
bool ParseSizes(const char* p, std::vector<int64_t>* sizes) {
  sizes->clear();
  while (*p != '\0') {
    char* end = nullptr;
    sizes->push_back(strtoll(p, &end, 10));
    if (end == p || (*end != ',' && *end != '\0') || sizes->back() < 0) return false;
    p = *end == ',' ? end + 1 : end;
  }
  return true;
}

bool ParseOptions(int* argc, char** argv, Options* options) {
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--quick") {
      options->quick = true;
      options->entries = 5000;
      options->add_sizes = {1000, 4000};
      options->peer_sizes = {5000};
    } else if (arg == "--keep") {
      options->keep = true;
    } else if (arg.rfind("--entries=", 0) == 0) {
      options->entries = static_cast<uint32_t>(strtoul(arg.c_str() + 10, nullptr, 10));
    } else if (arg.rfind("--add-sizes=", 0) == 0) {
      if (!ParseSizes(arg.c_str() + 12, &options->add_sizes)) return false;
    } else if (arg.rfind("--peer-sizes=", 0) == 0) {
      if (!ParseSizes(arg.c_str() + 13, &options->peer_sizes)) return false;
      options->peer_sizes.erase(
          std::remove(options->peer_sizes.begin(), options->peer_sizes.end(), 0),
          options->peer_sizes.end());
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return options->entries >= 100 && !options->add_sizes.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(&argc, argv, &options)) {
    fprintf(stderr, "usage: raro_bench_dict [--quick] [--entries=N>=100] [--add-sizes=A,B] "
            "[--peer-sizes=A,B] [--keep] [benchmark flags]\n");
    return 1;
  }
  // Quick runs: one short pass each unless the caller says otherwise.
  std::vector<char*> args(argv, argv + argc);
  static char min_time[] = "--benchmark_min_time=0.01";
  if (options.quick) args.insert(args.begin() + 1, min_time);
  int args_count = static_cast<int>(args.size());
  benchmark::Initialize(&args_count, args.data());
  if (benchmark::ReportUnrecognizedArguments(args_count, args.data())) return 1;

  if (!Prepare(options)) {
    fprintf(stderr, "raro_bench_dict: cannot prepare the dictionary or its files\n");
    Cleanup(options.keep);
    return 1;
  }
  using benchmark::kMillisecond;
  benchmark::RegisterBenchmark("LoadFromTXTBuffer", LoadFromTXTBuffer)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("LoadFromTXTBuffer/new_dictionary", LoadFromTXTBufferNew)
      ->Unit(kMillisecond);
  benchmark::RegisterBenchmark("LoadFromTXTBuffer/observed", LoadFromTXTBufferObserved)
      ->Unit(kMillisecond);
  benchmark::RegisterBenchmark("memchr", MemchrPass)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("marker_scan", MarkerScan)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("read_text_file", ReadTextFile)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("LoadFromTXTFileA", LoadFromTXTFileA)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("LoadFromTXTFileA/new_dictionary", LoadFromTXTFileANew)
      ->Unit(kMillisecond);
  benchmark::RegisterBenchmark("LoadFromBINFileA", LoadFromBINFileA)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("SaveToTXTFileA", SaveToTXTFileA)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("FindEntry/hit", FindEntryHit);
  benchmark::RegisterBenchmark("FindEntry/miss", FindEntryMiss);
  benchmark::RegisterBenchmark("FindEntry/in_order", FindEntryInOrder);
  benchmark::RegisterBenchmark("MatchNextPrefix", MatchNextPrefix);
  for (bool sorted : {true, false}) {
    auto* b = benchmark::RegisterBenchmark(sorted ? "AddEntry/sorted" : "AddEntry/random",
                                           [sorted](benchmark::State& s) { AddEntries(s, sorted); });
    for (int64_t n : options.add_sizes) b->Arg(n);
    b->Unit(kMillisecond)->Complexity();
  }
  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintSummary(reporter, options);
  if (!options.peer_sizes.empty()) {
    LookupPeerOptions peer;
    peer.sizes.assign(options.peer_sizes.begin(), options.peer_sizes.end());
    peer.quick = options.quick;
    peer.dir = g_data.dir;
    if (!RunLookupPeer(peer)) g_failed = true;
  }
  Cleanup(options.keep);
  benchmark::Shutdown();
  if (g_failed) {
    fprintf(stderr, "raro_bench_dict: a benchmark found a wrong result (see the table)\n");
    return 1;
  }
  return 0;
}
