#include "raro-rev/system/ProgressDisplay.h"

#include <cstdio>
#include <string>

#include "raro-rev/system/ToolFiles.h"

namespace {

using Clock = std::chrono::steady_clock;

// A terminal redraw at most this often; a plain line at most this often between quarters.
constexpr auto kBarInterval = std::chrono::milliseconds(100);
constexpr auto kLineInterval = std::chrono::seconds(5);
constexpr int kBarWidth = 30;

std::string Duration(double seconds) {
  // Adding a half before the cast rounds to the nearest second: 59.6 becomes 60 and prints as
  // "1:00".
  long s = static_cast<long>(seconds + 0.5);
  char text[32];
  if (s >= 3600) {
    snprintf(text, sizeof(text), "%ld:%02ld:%02ld", s / 3600, s / 60 % 60, s % 60);
  } else {
    snprintf(text, sizeof(text), "%ld:%02ld", s / 60, s % 60);
  }
  return text;
}

// "1.2 MiB/s, 0:03 left", from the bytes done so far (entries where no bytes are known).
std::string RateAndRest(const ProgressDisplay& d) {
  double seconds = ProgressSeconds(d);
  // With no time elapsed the rate would be a division by zero.
  if (seconds <= 0) return "";
  double rate = static_cast<double>(d.done_bytes) / seconds;
  std::string text = HumanBytes(static_cast<uint64_t>(rate)) + "/s";
  double left = -1;
  if (d.done >= d.total) {
    left = -1;
  } else if (d.done_bytes > 0 && d.total_bytes >= d.done_bytes) {
    // The bytes left at the average rate so far: 30 MiB left at 10 MiB/s gives 3 seconds.
    left = static_cast<double>(d.total_bytes - d.done_bytes) / rate;
  } else if (d.done > 0 && d.total >= d.done) {
    // Without usable byte counts, time is scaled by entries: 2 of 6 done in 10 seconds leaves 10 *
    // 4 / 2 = 20 seconds.
    left = seconds * (d.total - d.done) / d.done;
  }
  if (left >= 0) text += ", " + Duration(left) + " left";
  return text;
}

void DrawBar(ProgressDisplay* d) {
  // No entries at all counts as a full bar. Otherwise 5 of 20 entries fill 5 * 30 / 20 = 7 places;
  // the product is taken in 64 bits, so a large count cannot wrap it.
  int filled = d->total == 0 ? kBarWidth
                             : static_cast<int>(static_cast<uint64_t>(d->done) * kBarWidth /
                                                d->total);
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(kBarWidth - filled), '.');
  // The carriage return and the erase code clear the old bar first, so a shorter new text leaves
  // no remains of a longer one.
  fprintf(stderr, "\r\033[K[%s] %u/%u entries  %s", bar.c_str(), d->done, d->total,
          RateAndRest(*d).c_str());
  fflush(stderr);
  d->drawn = true;
}

void PrintLine(const ProgressDisplay& d) {
  unsigned percent = d.total == 0 ? 100 : static_cast<unsigned>(100ull * d.done / d.total);
  fprintf(stderr, "%s: %u/%u entries (%u%%), %s\n", d.label.c_str(), d.done, d.total, percent,
          RateAndRest(d).c_str());
  fflush(stderr);
}

}  // namespace

void StartProgress(ProgressDisplay* display, std::vector<uint64_t> entry_bytes, bool bar,
                   const std::string& label, double silent_seconds) {
  display->label = label;
  display->silent_seconds = silent_seconds;
  display->shown = false;
  display->bar = bar;
  display->total = static_cast<uint32_t>(entry_bytes.size());
  display->total_bytes = 0;
  for (uint64_t n : entry_bytes) display->total_bytes += n;
  // Moved only now, because the size and the sum above still needed the vector.
  display->entry_bytes = std::move(entry_bytes);
  display->done = 0;
  display->done_bytes = 0;
  display->finished = false;
  display->start = display->last_shown = Clock::now();
  display->last_quarter = 0;
  display->drawn = false;
}

void ReportProgress(ProgressDisplay* d, int32_t done, int32_t total) {
  // The library counts the records of its own read of the index; its word wins.
  if (total >= 0) d->total = static_cast<uint32_t>(total);
  // A report equal to the total marks the end. Smaller ones are zero-based entry numbers: with a
  // total of 3, reports 0, 1 and 2 make 1, 2 and 3 entries done, and a report of 3 finishes.
  if (done >= 0 && done == total) {
    d->finished = true;
    d->done = d->total;
  } else if (done >= 0) {
    uint32_t entry = static_cast<uint32_t>(done);
    // The entry's size is added at each report of it, so an entry reported twice would count
    // twice.
    if (entry < d->entry_bytes.size()) d->done_bytes += d->entry_bytes[entry];
    d->done = entry + 1;
  }

  Clock::time_point now = Clock::now();
  // Short work says nothing; long work shows itself from the first report after the wait.
  if (!d->shown) {
    if (ProgressSeconds(*d) < d->silent_seconds) return;
    d->shown = true;
    // The first line after the wait is printed at once, since neither a new quarter nor the line
    // interval need have come yet.
    if (!d->bar && d->silent_seconds > 0) {
      PrintLine(*d);
      d->last_shown = now;
      d->last_quarter = d->total == 0 ? 4 : static_cast<int>(4ull * d->done / d->total);
      return;
    }
  }
  if (d->bar) {
    // The first and the final state are drawn whatever the interval says, so the bar does not stop
    // short of its end.
    if (d->finished || now - d->last_shown >= kBarInterval || !d->drawn) {
      DrawBar(d);
      d->last_shown = now;
    }
    return;
  }
  // Three of 8 entries are in quarter 4 * 3 / 8 = 1. A line is due when this number rises, or when
  // the interval runs out within a quarter.
  int quarter = d->total == 0 ? 4 : static_cast<int>(4ull * d->done / d->total);
  if (quarter > d->last_quarter || now - d->last_shown >= kLineInterval) {
    PrintLine(*d);
    d->last_shown = now;
    d->last_quarter = quarter;
  }
}

void EndProgress(ProgressDisplay* display) {
  if (display->bar && display->drawn) {
    fputc('\n', stderr);
    fflush(stderr);
  }
  display->drawn = false;
}

void ClearProgressBar(ProgressDisplay* display) {
  if (!display->bar || !display->drawn) return;
  fputs("\r\033[K", stderr);
  fflush(stderr);
  display->drawn = false;
}

double ProgressSeconds(const ProgressDisplay& display) {
  return std::chrono::duration<double>(Clock::now() - display.start).count();
}
