// Makes chosen file calls of the library fail or come up short, through the platform layer's
// call table, the way a full disk, a lost network share or a file that goes away mid-call would.
#pragma once

#include <string>

namespace raro_test {

// Counts the library's opens, reads, writes and folder creations from its construction on, and
// breaks the ones it is told to. One at a time; the table is put back when it goes.
class FileFaults {
 public:
  enum class Call { kOpen, kRead, kWrite, kCreateDirectory };
  enum class Fault {
    kFail,   // the call fails and does nothing
    kShort,  // a read or write moves half the bytes asked (at least one fewer) and succeeds
    kTorn,   // a write puts half the bytes in the file, then fails
  };

  FileFaults();
  ~FileFaults();
  FileFaults(const FileFaults&) = delete;
  FileFaults& operator=(const FileFaults&) = delete;

  // Breaks `times` calls of `call` from the `nth` one on (1 for the next call).
  void Break(Call call, int nth, Fault fault = Fault::kFail, int times = 1);
  // Fails every open of the file `path` (spelt the same, '\\' and '/' alike) from now on, as if
  // another program held it locked; the file is still there for everything else.
  void LockAgainstOpens(const std::string& path);
  // How many calls of `call` were made so far.
  int Count(Call call) const;
};

}  // namespace raro_test
