// A file system of 200 KiB for the tests of a full disk: a tmpfs mounted on a folder for the life
// of the object (root on Linux only).
#pragma once

#include <cstdint>
#include <string>

namespace raro_test {

struct SmallDisk {
  std::string folder;
  bool mounted = false;
  std::string why_not;  // why it is not mounted, for the test's skip

  explicit SmallDisk(const std::string& at);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  // Fills the disk with one file until a write fails, then gives back `room` bytes.
  void Fill(uint64_t room = 0) const;
};

}  // namespace raro_test
