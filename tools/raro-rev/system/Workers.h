// A long computation of independent items spread over the machine's cores.
#pragma once

#include <cstddef>
#include <functional>

// How many workers suit `count` items of which one worker should take at least `at_least`: no
// more than the cores, nor than `most`.
constexpr size_t kMostWorkers = 16;
size_t WorkersFor(size_t count, size_t at_least, size_t most = kMostWorkers);

// Runs work(worker, item) for each item in [0, count) on `workers` threads, this one among
// them, and returns when all are done. Each worker takes the next item no worker has taken;
// `worker` (below `workers`) tells them apart, for each to keep room of its own. A thread the
// system does not give leaves its share to the others. The workers take no interrupt: its
// handler runs on this thread. The first exception a call throws stops the taking of items and
// is thrown here once every worker has stopped.
void RunOnWorkers(size_t count, size_t workers,
                  const std::function<void(size_t worker, size_t item)>& work);
