// What a command has started and not finished, so that it can be undone: temporary files to
// remove, and for a rebuild the data file to cut back to its old size (or to remove, when the
// call made it). A failure undoes the list on the main thread; SIGINT, SIGTERM, SIGHUP and SIGQUIT
// (on Windows Ctrl-C, Ctrl-Break and the closing of the console) undo it in their handler, print
// one line saying what was left as it was, and end the process by the signal (on Windows with
// 128 + the signal's number), which a shell reports as 128 + its number.
//
// Everything the handler needs is composed when an item is added, so the handler itself only
// removes and cuts files by names it already holds and writes bytes it already has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

// The most temporary files a command keeps waiting for their names at once (extract writes them
// in batches of this many): each of them and a few more fit on the list.
constexpr size_t kTemporariesAtOnce = 4096;

// Installs the handlers of the interrupting signals, and has a write to a closed pipe fail
// (EPIPE) instead of ending the process. Call once, first thing in main.
void InstallInterruptHandlers();

// A temporary file that stands in for `target` until it takes its name: removed on an undo. The
// line of an interrupt then says `target` "was left as it was" (or "was not written" when it
// does not exist yet); with `said` false, a file of the tool's own that stands in for no file of
// the user's, it says nothing of it (but that it is left, where it cannot be removed).
void TrackTemporary(const std::string& temporary, const std::string& target, bool said = true);

// Takes `temporary` off the list (it took its name, or was removed).
void ForgetTemporary(const std::string& temporary);

// A data file that a call appends to: on an undo cut back to `size` bytes when it `existed`, else
// removed.
void TrackAppendedFile(const std::string& path, bool existed, uint64_t size);

// Takes the appended file `path` off the list (the new index that points into it took its name).
void ForgetAppendedFile(const std::string& path);

// A lock file of the command's own (the lock of a name, FileLocks.h): an interrupt removes it
// and says nothing of it; a failure leaves it to the lock's release.
void TrackLockFile(const std::string& path);
void ForgetLockFile(const std::string& path);

// A command that gives many files their names one after another and goes on (extract): `count`
// of them have their names in `folder` now, which an interrupt's line says ("12 files written
// into 'x/CHS' stay") rather than that no file was changed. Call again as the count grows.
void NoteFilesWritten(const std::string& folder, uint32_t count);

// Undoes everything on the list now, on the main thread, and empties it (lock files stay on it).
void UndoInFlight();

// From here on the command finishes what it started: an interrupt that comes later waits until
// ResumeInterrupts (or the end of the process) and then ends it with nothing left to undo. Holds
// between the rename that commits a command's work and the forgetting of what it would undo.
void HoldInterrupts();
void ResumeInterrupts();

// Starts `run` on a thread of its own that takes no interrupt: their handler runs on the main
// thread, and none is handled while the thread is being made (on Windows the handler stops every
// other thread, which it must find). A hold that was on before stays on. Throws as std::thread
// does where the system gives no thread.
std::thread StartThreadWithoutInterrupts(std::function<void()> run);

// For the test build (file_call_hooks.cpp): an interrupt arrives now, as a Ctrl-C at this moment
// would. POSIX raises SIGINT; Windows calls the console handler on a thread of its own, as the
// system does, and the calling thread goes on only if the handler leaves it running (a held
// interrupt). Never called by the shipped tool.
void InterruptNowAsCtrlC();

// --- for the platform's handler (interrupts_posix.cpp, interrupts_win32.cpp) ---------------------

enum class UndoKind { kRemove, kCutBack };

struct InFlightItem {
  UndoKind kind = UndoKind::kRemove;
  std::string path;          // in the tool's form
  std::wstring wide_path;    // the same on Windows, for the wide calls; empty elsewhere
  uint64_t size = 0;         // kCutBack: the size to cut back to
  std::string done_text;     // what the undo left, for the interrupt's line
  std::string failed_text;   // what is left when the undo fails
  bool lock_file = false;    // a lock file: removed by an interrupt only, and never named
};

// Removes or cuts back the file of `item`, with async-signal-safe calls only. True when done.
bool UndoItemNow(const InFlightItem& item);

// Fills item->wide_path where the platform's calls take one.
void PreparePlatformPath(InFlightItem* item);

// Undoes every item on the list, without allocating, and composes the interrupt's line into
// `line` (at most `capacity` bytes, cut short if longer). Returns its length. For the handler.
size_t UndoAllForInterrupt(char* line, size_t capacity);
