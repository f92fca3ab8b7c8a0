// The module built with a failing disk under it: its second file read, the first replacement
// file's (the index is read first), fails after the file was opened and sized. For the tests of
// how the tool reports a rebuild that the library stopped part way.
// The fault plan is compiled into this file, ahead of the object below that arms it, so that it is
// constructed first (across files, the order of construction is not fixed).
#include "tests/file_faults.cpp"  // NOLINT(bugprone-suspicious-include)

namespace {

struct BrokenSecondRead {
  raro_test::FileFaults faults;
  BrokenSecondRead() { faults.Break(raro_test::FileFaults::Call::kRead, 2); }
};

// Armed when the module loads: a host loads it, then makes its one call.
BrokenSecondRead g_broken_second_read;

}  // namespace
