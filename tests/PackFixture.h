// Builds pack indexes and replacement folders for the rebuild tests, and checks what a rebuild
// wrote with LZO's own decompressor.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "raro_rev/CompressCHS.h"
#include "pack/PackIndex.h"

namespace raro_test {

// An index: `head` (the 20 uninterpreted bytes), the records, and bytes carried behind them.
std::string MakeIndex(const std::vector<PackIndexEntry>& entries, const std::string& tail = "",
                      const std::string& head = std::string(20, 'H'));
std::vector<PackIndexEntry> ParseIndex(const std::string& index);

// The replacement file the rebuild reads for entry i of a resource with `size_flags`.
std::string ReplacementName(const std::string& root, const std::string& prefix, uint32_t i,
                            uint32_t size_flags);

// The bytes `stream` expands to, or an error text starting with "!" when it is no valid stream
// of exactly `expected_size` bytes.
std::string Decompress(const std::string& stream, uint32_t expected_size);

// Word soup of `size` bytes that LZO can shrink, different for every seed.
std::string SampleBytes(size_t size, uint32_t seed);

// Records every progress call; the callback is stateless, so one recording runs at a time.
class ProgressLog {
 public:
  ProgressLog();
  ~ProgressLog();
  static void RARO_STDCALL Record(int32_t done, int32_t total);
  std::vector<std::pair<int32_t, int32_t>> calls;
};

}  // namespace raro_test
