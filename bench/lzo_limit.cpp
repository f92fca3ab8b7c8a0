// The limit of the rebuild: the job's own work with none of its bookkeeping. Reads each
// replacement file whole, compresses it with lzo1x_1_compress, and appends the stream to one
// output file that stays open; buffers are reused and never cleared, and nothing is printed.
//
//   raro_bench_limit ROOT PREFIX COUNT OUT
//
// Reads ROOT/CHS/PREFIX-%08Xh for i = 0 .. COUNT-1, the names the rebuild reads for compressed
// resources, so that OUT comes out byte for byte as the rebuild's data file. Exit 0 on success;
// exit 1 with one line on standard error when a file cannot be read or OUT cannot be written.
#include <lzo/lzo1x.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: raro_bench_limit ROOT PREFIX COUNT OUT\n");
    return 1;
  }
  const char* root = argv[1];
  const char* prefix = argv[2];
  unsigned long count = strtoul(argv[3], nullptr, 10);
  if (lzo_init() != LZO_E_OK) return Fail("lzo_init failed", "");
  int out = open(argv[4], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0) return Fail("cannot create", argv[4]);

  std::vector<uint8_t> input, compressed;
  char name[1024];
  for (unsigned long i = 0; i < count; ++i) {
    snprintf(name, sizeof(name), "%s/CHS/%s-%08lXh", root, prefix, i);
    int fd = open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return Fail("cannot open", name);
    struct stat st;
    if (fstat(fd, &st) != 0) return Fail("cannot stat", name);
    size_t n = static_cast<size_t>(st.st_size);
    bool read_ok = ReadWhole(fd, input, n);
    close(fd);
    if (!read_ok) return Fail("cannot read", name);
    size_t bound = n + n / 16 + 64 + 3;
    if (compressed.size() < bound) compressed.resize(bound);
    lzo_uint c = 0;
    lzo1x_1_compress(input.data(), n, compressed.data(), &c, g_work_memory);
    if (!WriteWhole(out, compressed.data(), c)) return Fail("cannot write", argv[4]);
  }
  if (close(out) != 0) return Fail("cannot close", argv[4]);
  return 0;
}
