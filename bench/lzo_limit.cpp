// The rebuild's work with none of its bookkeeping, in two loops around the same lzo1x_1_compress:
//
//   raro_bench_limit ROOT PREFIX COUNT OUT              the limit: reads each replacement file
//       whole, compresses it and appends the stream to one output file that stays open; buffers
//       are reused and never cleared, and nothing is printed.
//   raro_bench_limit --flush ROOT PREFIX COUNT OUT      the limit, and one fsync of OUT before it
//       is closed: the least any rebuild that promises its bytes are on the disk must do.
//   raro_bench_limit --contract ROOT PREFIX COUNT OUT   the contract's loop: for each resource
//       exactly the system calls that the file helpers' contract needs: the size query (open,
//       fstat, close), the whole-file read (open, read, close), the write at the running offset
//       (stat for the attribute test, open, lseek, write, close) and one console line (write).
//
// Both read ROOT/CHS/PREFIX-%08Xh for i = 0 .. COUNT-1, the names the rebuild reads for
// compressed resources, so that OUT comes out byte for byte as the rebuild's data file. Exit 0 on
// success; exit 1 with one line on standard error when a file cannot be read or OUT cannot be
// written.
#include <lzo/lzo1x.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

lzo_align_t g_work_memory[(LZO1X_1_MEM_COMPRESS + sizeof(lzo_align_t) - 1) / sizeof(lzo_align_t)];

int Fail(const char* what, const char* name) {
  fprintf(stderr, "raro_bench_limit: %s %s\n", what, name);
  return 1;
}

bool ReadWhole(int fd, std::vector<uint8_t>& buffer, size_t size) {
  if (buffer.size() < size) buffer.resize(size);
  size_t got = 0;
  while (got < size) {
    ssize_t n = read(fd, buffer.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

bool WriteWhole(int fd, const uint8_t* data, size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Compresses input[0, n) into `compressed`; returns the stream's length.
size_t Compress(const std::vector<uint8_t>& input, size_t n, std::vector<uint8_t>& compressed) {
  const size_t bound = n + n / 16 + 64 + 3;
  if (compressed.size() < bound) compressed.resize(bound);
  lzo_uint c = 0;
  lzo1x_1_compress(input.data(), n, compressed.data(), &c, g_work_memory);
  return c;
}

// Opens the replacement file of resource i, its name put into `name`, and stores its size.
// Returns the descriptor, or -1 after one line on standard error.
int OpenResource(const char* root, const char* prefix, unsigned long i, char (&name)[1024],
                 size_t* size) {
  snprintf(name, sizeof(name), "%s/CHS/%s-%08lXh", root, prefix, i);
  const int fd = open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail("cannot open", name);
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0) {
    close(fd);
    Fail("cannot stat", name);
    return -1;
  }
  *size = static_cast<size_t>(st.st_size);
  return fd;
}

int BareLoop(const char* root, const char* prefix, unsigned long count, const char* out_path,
             bool flush) {
  int out = open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return Fail("cannot create", out_path);
  std::vector<uint8_t> input, compressed;
  char name[1024];
  for (unsigned long i = 0; i < count; ++i) {
    size_t n = 0;
    const int fd = OpenResource(root, prefix, i, name, &n);
    if (fd < 0) return 1;
    const bool read_ok = ReadWhole(fd, input, n);
    close(fd);
    if (!read_ok) return Fail("cannot read", name);
    const size_t c = Compress(input, n, compressed);
    if (!WriteWhole(out, compressed.data(), c)) return Fail("cannot write", out_path);
  }
  if (flush && fsync(out) != 0) return Fail("cannot flush", out_path);
  if (close(out) != 0) return Fail("cannot close", out_path);
  return 0;
}

int ContractLoop(const char* root, const char* prefix, unsigned long count, const char* out_path) {
  // The data file exists, empty, before the first resource, as the rebuild makes it.
  int created = open(out_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (created < 0 || close(created) != 0) return Fail("cannot create", out_path);
  std::vector<uint8_t> input, compressed;
  char name[1024];
  char line[32];
  off_t offset = 0;
  for (unsigned long i = 0; i < count; ++i) {
    // The size query.
    size_t n = 0;
    int fd = OpenResource(root, prefix, i, name, &n);
    if (fd < 0) return 1;
    close(fd);
    // The whole-file read.
    fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail("cannot open", name);
    const bool read_ok = ReadWhole(fd, input, n);
    close(fd);
    if (!read_ok) return Fail("cannot read", name);
    const size_t c = Compress(input, n, compressed);
    // The write at the running offset, after the attribute test.
    struct stat st;
    if (stat(out_path, &st) != 0) return Fail("cannot stat", out_path);
    fd = open(out_path, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return Fail("cannot open", out_path);
    const bool write_ok =
        lseek(fd, offset, SEEK_SET) == offset && WriteWhole(fd, compressed.data(), c);
    if (close(fd) != 0 || !write_ok) return Fail("cannot write", out_path);
    offset += static_cast<off_t>(c);
    // The console line.
    const int length = snprintf(line, sizeof(line), "%lu\n", i);
    if (length > 0 && !WriteWhole(STDOUT_FILENO, reinterpret_cast<const uint8_t*>(line),
                                  static_cast<size_t>(length))) {
      return Fail("cannot write", "to standard output");
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool contract = argc > 1 && strcmp(argv[1], "--contract") == 0;
  const bool flush = argc > 1 && strcmp(argv[1], "--flush") == 0;
  if (contract || flush) {
    --argc;
    ++argv;
  }
  if (argc != 5) {
    fprintf(stderr, "usage: raro_bench_limit [--contract | --flush] ROOT PREFIX COUNT OUT\n");
    return 1;
  }
  if (lzo_init() != LZO_E_OK) return Fail("lzo_init failed", "");
  const unsigned long count = strtoul(argv[3], nullptr, 10);
  return contract ? ContractLoop(argv[1], argv[2], count, argv[4])
                  : BareLoop(argv[1], argv[2], count, argv[4], flush);
}
