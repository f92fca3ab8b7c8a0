// Shared helpers of the test suite: a temporary folder with real files, whole-file reads and
// writes, and a capture of what the code under test prints to standard output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace raro_test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& root() const { return root_; }
  // `relative` inside the folder, as a native path string.
  std::string Path(const std::string& relative) const;

 private:
  std::filesystem::path root_;
};

// Writes `bytes` to `path`, replacing it; creates the folders that lead to it.
void WriteBytes(const std::string& path, const std::string& bytes);
// The whole file; an empty string for a missing one (check FileExists where that matters).
std::string ReadBytes(const std::string& path);
bool FileExists(const std::string& path);
// Whether `piece` stands anywhere in `text`.
inline bool Contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}
// Makes a file of `size` zero bytes without writing them (a sparse file), and its folders.
void MakeSparseFile(const std::string& path, uint64_t size);

// Makes `dir` the current directory until the end of the scope.
class ScopedCurrentDir {
 public:
  explicit ScopedCurrentDir(const std::filesystem::path& dir)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedCurrentDir() { std::filesystem::current_path(saved_); }
  ScopedCurrentDir(const ScopedCurrentDir&) = delete;
  ScopedCurrentDir& operator=(const ScopedCurrentDir&) = delete;

 private:
  std::filesystem::path saved_;
};

// Redirects file descriptor 1 (C stdio and std::cout) into a file until Finish().
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;
  // Restores standard output and returns what was printed meanwhile.
  std::string Finish();

 private:
  std::filesystem::path file_;
  int saved_fd_ = -1;
};

// The line end of standard output in text mode: CR LF on Windows, LF elsewhere.
#ifdef _WIN32
inline constexpr char kLineEnd[] = "\r\n";
#else
inline constexpr char kLineEnd[] = "\n";
#endif

}  // namespace raro_test
