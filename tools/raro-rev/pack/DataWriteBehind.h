// DATA_OUT's new bytes handed to the disk while the library writes them, so that the flush after
// the call has little left to wait for: the rebuild notes its progress in input bytes, and each
// time that has grown by a step the bytes the file has gained go to the disk (WriteBehind), on a
// thread of their own so that the call does not wait for the handing over. Where no thread can
// be started, the handing over runs in the note itself. A hint only: the flush after the call
// stays what puts the bytes on the disk.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "raro-rev/system/DiskWrites.h"

struct DataWriteBehind {
  WriteBehind behind;
  bool active = false;      // the file is open for handing over
  bool threaded = false;    // the worker runs
  uint64_t input_at = 0;    // the input bytes done at the last step
  std::mutex mutex;         // guards the three below
  std::condition_variable wake;
  uint64_t asked = 0;       // steps noted
  uint64_t served = 0;      // steps the worker has handed over
  bool stopping = false;
  std::thread worker;

  DataWriteBehind() = default;
  DataWriteBehind(const DataWriteBehind&) = delete;
  DataWriteBehind& operator=(const DataWriteBehind&) = delete;
  ~DataWriteBehind();
};

// Starts handing over the bytes of `path` from offset `from` on. Nothing is done (and all
// is as before) where the system has no such call or the file cannot be opened.
void StartDataWriteBehind(DataWriteBehind* behind, const std::string& path, uint64_t from);

// The input bytes the call has done so far. Throws nothing; called from inside the library's
// progress callback.
void NoteInputDone(DataWriteBehind* behind, uint64_t input_bytes) noexcept;

// Stops the worker, waits for it and closes the file. Throws nothing; does nothing when not
// started.
void EndDataWriteBehind(DataWriteBehind* behind) noexcept;
