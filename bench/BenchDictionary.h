// The dictionary the dictionary benchmarks load: generated from a fixed seed, so that every run
// and every machine (and the Windows build under Wine) loads the same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Entry {
  std::string eng, chi, remark;
};

// `n` entries: keys of 1-4 English-like words, unique, in ascending unsigned byte order; GBK
// texts from the GB2312 range; short remarks.
std::vector<Entry> MakeEntries(uint32_t n);

// The text format of `entries`, as the dictionary writes it.
std::string MakeText(const std::vector<Entry>& entries);

// Writes `bytes` to the file `path`, replacing it; false when that fails.
bool WriteBenchFile(const std::string& path, const std::string& bytes);
