/*
 * Spreads numbered items over threads that draw from one shared counter, with the calling thread
 * as worker 0; the first exception caught stops further draws and is rethrown once the threads are
 * joined.
 */
#include "raro-rev/system/Workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "raro-rev/system/InFlight.h"

size_t WorkersFor(size_t count, size_t at_least, size_t most) {
  const size_t cores = std::max<size_t>(1, std::thread::hardware_concurrency());
  // 10 items with at_least 4 give 10 / 4 + 1 = 3 workers, unless most or the core count is lower.
  return std::min({most, cores, count / std::max<size_t>(1, at_least) + 1});
}

void RunOnWorkers(size_t count, size_t workers,
                  const std::function<void(size_t worker, size_t item)>& work) {
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex failure_lock;
  std::exception_ptr failure;
  auto run = [&](size_t worker) {
    try {
      for (size_t item; !failed.load() && (item = next.fetch_add(1)) < count;) work(worker, item);
    } catch (...) {
      std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
      failed = true;
    }
  };
  std::vector<std::thread> threads;
  // A failed start only means fewer workers: those running and the caller draw the remaining
  // items.
  try {
    threads.reserve(workers - 1);
    for (size_t w = 1; w < workers; ++w) {
      threads.push_back(StartThreadWithoutInterrupts([&run, w] { run(w); }));
    }
  } catch (const std::exception&) {
  }
  run(0);
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}
