// A command's progress on standard error: a bar redrawn in place on a terminal (entries done of
// total, bytes/s, time left), or a plain line now and then when standard error is a file or pipe.
// Work that may be short can stay silent until it has run for a while.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// How long work that may be short stays silent (silent_seconds) before it shows its progress.
constexpr double kQuietSeconds = 1.0;

struct ProgressDisplay {
  std::string label = "rebuild";  // the command, at the start of each plain line
  double silent_seconds = 0;      // nothing is shown before this much time has passed
  bool shown = false;             // something was shown
  bool bar = false;  // redraw one line in place; else print a plain line now and then
  uint32_t total = 0;
  std::vector<uint64_t> entry_bytes;  // input bytes of each entry (its replacement file, or 0)
  uint64_t total_bytes = 0;
  // Filled as the library reports.
  uint32_t done = 0;
  uint64_t done_bytes = 0;
  bool finished = false;  // the final (count, count) report came
  std::chrono::steady_clock::time_point start;
  std::chrono::steady_clock::time_point last_shown;
  int last_quarter = 0;
  bool drawn = false;  // a bar line stands on the terminal, not yet ended
};

// Sets up `display` for `entry_bytes.size()` entries and starts its clock. `bar` picks the
// terminal form; `label` names the command; nothing is shown for the first `silent_seconds`.
void StartProgress(ProgressDisplay* display, std::vector<uint64_t> entry_bytes, bool bar,
                   const std::string& label = "rebuild", double silent_seconds = 0);

// Takes one report of the library, (i, total) after entry i and (total, total) at the end.
void ReportProgress(ProgressDisplay* display, int32_t done, int32_t total);

// Ends the bar's line so that what follows starts on a line of its own.
void EndProgress(ProgressDisplay* display);

// Wipes a bar that stands on the terminal, so that a line of other output can be printed; the
// next report draws it again. Does nothing in the plain form.
void ClearProgressBar(ProgressDisplay* display);

// Seconds since StartProgress.
double ProgressSeconds(const ProgressDisplay& display);
