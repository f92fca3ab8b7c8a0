// What one system call of each kind that the rebuild makes costs on this machine, so that the
// counts of scripts/bench-rebuild can be turned into time.
//
//   raro_bench_syscalls --file=PATH [Google Benchmark flags]
//
// PATH is an existing regular file in the folder the rebuild works in (it is opened, stat'ed and
// chmod'ed to its own mode, never changed); PATH.w is created beside it for the write opens and
// removed at the end. Exit 1 when a call fails.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string g_file;
std::string g_write_file;
bool g_failed = false;

void Fail(benchmark::State& state, const char* what) {
  g_failed = true;
  state.SkipWithError(what);
}

void OpenCloseRead(benchmark::State& state) {
  for (auto _ : state) {
    int fd = open(g_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail(state, "open");
    close(fd);
  }
}

// As the data file is opened for every resource: write access, created if missing.
void OpenCloseWrite(benchmark::State& state) {
  for (auto _ : state) {
    int fd = open(g_write_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return Fail(state, "open for writing");
    close(fd);
  }
}

void Fstat(benchmark::State& state) {
  int fd = open(g_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(state, "open");
  struct stat st;
  for (auto _ : state) benchmark::DoNotOptimize(fstat(fd, &st));
  close(fd);
}

void Lseek(benchmark::State& state) {
  int fd = open(g_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return Fail(state, "open");
  for (auto _ : state) benchmark::DoNotOptimize(lseek(fd, 0, SEEK_SET));
  close(fd);
}

void Stat(benchmark::State& state) {
  struct stat st;
  for (auto _ : state) benchmark::DoNotOptimize(stat(g_file.c_str(), &st));
}

// To the mode the file already has: what clearing an absent read-only mark costs.
void ChmodUnchanged(benchmark::State& state) {
  struct stat st;
  if (stat(g_write_file.c_str(), &st) != 0) return Fail(state, "stat");
  for (auto _ : state) benchmark::DoNotOptimize(chmod(g_write_file.c_str(), st.st_mode & 07777));
}

// A line of console output, as the rebuild prints each entry number, to /dev/null.
void WriteLine(benchmark::State& state) {
  int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) return Fail(state, "open /dev/null");
  for (auto _ : state) benchmark::DoNotOptimize(write(fd, "5\n", 2));
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    if (strncmp(argv[i], "--file=", 7) == 0) g_file = argv[i] + 7;
  }
  struct stat st;
  if (g_file.empty() || stat(g_file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    fprintf(stderr, "usage: raro_bench_syscalls --file=EXISTING_FILE [benchmark flags]\n");
    return 1;
  }
  g_write_file = g_file + ".w";
  int fd = open(g_write_file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) {
    fprintf(stderr, "raro_bench_syscalls: cannot create %s\n", g_write_file.c_str());
    return 1;
  }
  close(fd);
  benchmark::RegisterBenchmark("open+close (read)", OpenCloseRead);
  benchmark::RegisterBenchmark("open+close (write)", OpenCloseWrite);
  benchmark::RegisterBenchmark("fstat", Fstat);
  benchmark::RegisterBenchmark("lseek", Lseek);
  benchmark::RegisterBenchmark("stat", Stat);
  benchmark::RegisterBenchmark("chmod (unchanged)", ChmodUnchanged);
  benchmark::RegisterBenchmark("write (console line)", WriteLine);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  unlink(g_write_file.c_str());
  return g_failed ? 1 : 0;
}
