// The dictionary's lookups beside glibc's gettext() over a .mo file that msgfmt makes from the
// same keys, in one process, on the same keys in the same order: warm hits, hits with the caches
// flushed before each batch, and misses, with FindEntry and MatchNextPrefix; prints the ratios.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct LookupPeerOptions {
  std::vector<uint32_t> sizes = {20000, 500000};  // dictionaries of these many generated keys
  int rounds = 5;   // timed rounds (after one warm-up), medians reported
  bool quick = false;  // one round, nothing judged
  std::string dir;  // a folder for the .po and .mo files
};

// Runs the comparison for each size and prints it. False when a lookup gives a wrong result
// (FindEntry or gettext): a key not found, a miss found, a translation that is not the key's.
// A machine without msgfmt, the C.UTF-8 locale or glibc's gettext skips it and says so (true).
bool RunLookupPeer(const LookupPeerOptions& options);
