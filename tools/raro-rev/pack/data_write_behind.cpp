#include "raro-rev/pack/DataWriteBehind.h"

#include <exception>
#include <system_error>

#include "raro-rev/system/InFlight.h"

namespace {

// A step of input; the bytes it adds to the file (about half of it, as LZO packs text) are
// handed over once they are at least a quarter of it.
constexpr uint64_t kStep = uint64_t{4} << 20;
constexpr uint64_t kLeast = kStep / 4;

void HandOver(DataWriteBehind* behind) {
  std::unique_lock<std::mutex> lock(behind->mutex);
  for (;;) {
    behind->wake.wait(lock, [behind] { return behind->stopping || behind->asked > behind->served; });
    if (behind->stopping) return;
    behind->served = behind->asked;
    lock.unlock();
    ContinueWriteBehind(&behind->behind, kLeast);
    lock.lock();
  }
}

}  // namespace

DataWriteBehind::~DataWriteBehind() { EndDataWriteBehind(this); }

void StartDataWriteBehind(DataWriteBehind* behind, const std::string& path, uint64_t from) {
  behind->input_at = 0;
  behind->asked = behind->served = 0;
  behind->stopping = false;
  behind->active = StartWriteBehind(path, from, &behind->behind);
  if (!behind->active) return;
  // The worker takes no interrupt: its handler runs on the main thread. A worker the system does
  // not give leaves the handing over to the notes themselves.
  try {
    behind->worker = StartThreadWithoutInterrupts([=] { HandOver(behind); });
    behind->threaded = true;
  } catch (const std::exception&) {
    behind->threaded = false;
  }
}

void NoteInputDone(DataWriteBehind* behind, uint64_t input_bytes) noexcept {
  if (!behind->active || input_bytes < behind->input_at + kStep) return;
  behind->input_at = input_bytes;
  if (!behind->threaded) {
    ContinueWriteBehind(&behind->behind, kLeast);
    return;
  }
  try {
    std::lock_guard<std::mutex> lock(behind->mutex);
    ++behind->asked;
  } catch (const std::system_error&) {
    return;  // a step missed: the next one, or the flush, hands its bytes over
  }
  behind->wake.notify_one();
}

void EndDataWriteBehind(DataWriteBehind* behind) noexcept {
  if (!behind->active) return;
  if (behind->threaded) {
    {
      std::lock_guard<std::mutex> lock(behind->mutex);
      behind->stopping = true;
    }
    behind->wake.notify_one();
    behind->worker.join();
    behind->threaded = false;
  }
  EndWriteBehind(&behind->behind);
  behind->active = false;
}
