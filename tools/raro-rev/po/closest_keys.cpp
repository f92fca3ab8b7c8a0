/*
 * Searches one shared index for many keys in parallel, each result landing at its key's own
 * position.
 */
#include "raro-rev/po/FuzzyMatch.h"

#include "raro-rev/system/Workers.h"

std::vector<size_t> FindClosestKeys(const FuzzyIndex& index,
                                    const std::vector<std::string_view>& keys, double threshold) {
  std::vector<size_t> found(keys.size(), kNoCloseKey);
  if (index.keys.empty()) return found;
  const size_t workers = WorkersFor(keys.size(), 64);
  // FindClosestKey overwrites its scratch, so workers running at once must not share one.
  std::vector<FuzzyScratch> scratch(workers);
  RunOnWorkers(keys.size(), workers, [&](size_t worker, size_t k) {
    found[k] = FindClosestKey(index, keys[k], threshold, nullptr, &scratch[worker]);
  });
  return found;
}
