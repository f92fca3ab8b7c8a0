/*
 * Gives tests a scratch folder, byte-exact file helpers and a way to collect what code prints to
 * standard output. A TempDir owns its folder for as long as the object lives, and the paths built
 * from it are what WriteBytes, MakeSparseFile and ReadBytes work on. StdoutCapture puts a file
 * under the descriptor of stdout; Finish puts the saved descriptor back, reads the file with
 * ReadBytes and removes it, and the destructor calls Finish too. A global test environment points
 * standard input at the null device before the tests run.
 */
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace raro_test {
namespace {

#ifdef _WIN32
int DupFd(int fd) { return _dup(fd); }
int Dup2Fd(int from, int to) { return _dup2(from, to); }
int CloseFd(int fd) { return _close(fd); }
int ProcessId() { return _getpid(); }
// The descriptor takes the binary mode of the file opened "wb"; standard output writes text.
void UseTextMode(int fd) { _setmode(fd, _O_TEXT); }
constexpr char kNullDevice[] = "NUL";
#else
int DupFd(int fd) { return dup(fd); }
int Dup2Fd(int from, int to) { return dup2(from, to); }
int CloseFd(int fd) { return close(fd); }
int ProcessId() { return static_cast<int>(getpid()); }
void UseTextMode(int) {}
constexpr char kNullDevice[] = "/dev/null";
#endif

}  // namespace

TempDir::TempDir() {
  std::random_device seed;
  std::mt19937_64 random(seed());
  for (;;) {
    fs::path candidate = fs::temp_directory_path() / ("raro_rev_test_" + std::to_string(random()));
    // False means that the name is already taken, so the loop draws another number instead of
    // sharing a folder. Other failures throw.
    if (fs::create_directory(candidate)) {
      root_ = candidate;
      return;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Files the code under test left read-only must not keep the folder alive.
  for (auto it = fs::recursive_directory_iterator(root_, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(root_, ignored);
}

std::string TempDir::Path(const std::string& relative) const {
  // The separators are turned into the platform's own, so "sub/d.txt" gets a backslash on Windows
  // and stays as it is elsewhere.
  return (root_ / fs::path(relative).make_preferred()).string();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream all;
  all << in.rdbuf();
  return all.str();
}

bool FileExists(const std::string& path) { return fs::exists(fs::path(path)); }

void MakeSparseFile(const std::string& path, uint64_t size) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  { std::ofstream touch(p, std::ios::binary | std::ios::trunc); }
  fs::resize_file(p, size);
}

StdoutCapture::StdoutCapture() {
  static int serial = 0;
  // Test programs run side by side, and under Wine their addresses repeat: the process id tells
  // their files apart.
  file_ = fs::temp_directory_path() /
          ("raro_rev_stdout_" + std::to_string(ProcessId()) + "_" +
           std::to_string(reinterpret_cast<uintptr_t>(this)) + "_" + std::to_string(++serial));
  // Text still buffered belongs to the old target; flushed after the swap, it would land in the
  // capture file.
  std::cout.flush();
  fflush(stdout);
  saved_fd_ = DupFd(fileno(stdout));
  FILE* target = fopen(file_.string().c_str(), "wb");
  Dup2Fd(fileno(target), fileno(stdout));
  // stdout holds its own duplicate of the descriptor by now, so the file stays open behind this
  // close.
  fclose(target);
  UseTextMode(fileno(stdout));
}

StdoutCapture::~StdoutCapture() { Finish(); }

std::string StdoutCapture::Finish() {
  // -1 marks a capture that has ended, so a second call, such as the destructor's, restores
  // nothing and returns an empty string.
  if (saved_fd_ == -1) return {};
  std::cout.flush();
  fflush(stdout);
  Dup2Fd(saved_fd_, fileno(stdout));
  CloseFd(saved_fd_);
  saved_fd_ = -1;
  std::string printed = ReadBytes(file_.string());
  std::error_code ignored;
  fs::remove(file_, ignored);
  return printed;
}

namespace {

// The code under test may wait for a key ("PAUSE"); the suite never gives it a terminal.
class EmptyStandardInput : public ::testing::Environment {
 public:
  void SetUp() override {
    FILE* empty = freopen(kNullDevice, "rb", stdin);
    (void)empty;
  }
};

// The initializer registers the environment before the tests run, and GoogleTest takes ownership
// of the object.
const auto* const kEmptyInput = ::testing::AddGlobalTestEnvironment(new EmptyStandardInput);

}  // namespace
}  // namespace raro_test
