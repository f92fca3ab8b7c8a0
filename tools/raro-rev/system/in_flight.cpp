#include "raro-rev/system/InFlight.h"

#include <atomic>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <system_error>

#include "raro-rev/system/ToolFiles.h"

namespace {

// Fixed slots, so that the handler reads them without a lock or an allocation: an item is made
// whole before its slot is marked used, and unmarked before it is freed.
constexpr size_t kSlots = kTemporariesAtOnce + 64;
struct Slot {
  volatile std::sig_atomic_t used = 0;
  InFlightItem* item = nullptr;
};
Slot g_slots[kSlots];

// Where Add and Forget look first: the slots are filled round, and items mostly go in the order
// they came (extract's thousands of temporary files), so each finds its slot at once.
size_t g_next_free = 0;
size_t g_next_forget = 0;

void Add(InFlightItem* item) {
  for (size_t n = 0; n < kSlots; ++n) {
    size_t k = (g_next_free + n) % kSlots;
    Slot& slot = g_slots[k];
    if (slot.used == 0 && slot.item == nullptr) {
      slot.item = item;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      slot.used = 1;
      g_next_free = (k + 1) % kSlots;
      return;
    }
  }
  // More at once than any command starts; the item cannot be undone on an interrupt, but a
  // failure still removes what its command made.
  delete item;
}

// Each path is on the list once a kind: the first match is the one.
void Forget(UndoKind kind, const std::string& path, bool lock_file = false) {
  for (size_t n = 0; n < kSlots; ++n) {
    size_t k = (g_next_forget + n) % kSlots;
    Slot& slot = g_slots[k];
    if (slot.used == 0 || slot.item->kind != kind || slot.item->path != path ||
        slot.item->lock_file != lock_file) {
      continue;
    }
    slot.used = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    delete slot.item;
    slot.item = nullptr;
    g_next_forget = (k + 1) % kSlots;
    return;
  }
}

// What NoteFilesWritten says: the folder's text is set before the count leaves 0.
std::string g_written_folder;
volatile std::sig_atomic_t g_written_count = 0;

size_t Append(char* line, size_t at, size_t capacity, const char* text, size_t size) {
  size_t n = size < capacity - at ? size : capacity - at;
  memcpy(line + at, text, n);
  return at + n;
}

size_t Append(char* line, size_t at, size_t capacity, const char* text) {
  return Append(line, at, capacity, text, strlen(text));
}

size_t AppendNumber(char* line, size_t at, size_t capacity, unsigned long value) {
  char digits[24];
  size_t n = 0;
  for (unsigned long v = value; v > 0 || n == 0; v /= 10) digits[n++] = static_cast<char>('0' + v % 10);
  while (n > 0) at = Append(line, at, capacity, &digits[--n], 1);
  return at;
}

// How many undone items an interrupt's line names one by one; the rest it counts, so that the
// line of a command with thousands of files in flight (extract) stays a line. An item that could
// not be undone is always named.
constexpr size_t kItemsNamed = 8;

}  // namespace

void TrackTemporary(const std::string& temporary, const std::string& target, bool said) {
  InFlightItem* item = new InFlightItem;
  item->kind = UndoKind::kRemove;
  item->path = temporary;
  PreparePlatformPath(item);
  if (said) {
    std::error_code ec;
    bool exists = std::filesystem::exists(FilePath(target), ec);
    item->done_text = "'" + target + (exists ? "' was left as it was" : "' was not written");
    item->failed_text = item->done_text + " (its temporary file '" + temporary +
                        "' is left; the next run onto it removes it)";
  } else {
    item->failed_text = "the temporary file '" + temporary + "' is left";
  }
  Add(item);
}

void ForgetTemporary(const std::string& temporary) { Forget(UndoKind::kRemove, temporary); }

void TrackAppendedFile(const std::string& path, bool existed, uint64_t size) {
  InFlightItem* item = new InFlightItem;
  item->path = path;
  PreparePlatformPath(item);
  if (existed) {
    item->kind = UndoKind::kCutBack;
    item->size = size;
    item->done_text = "'" + path + "' was cut back to its " + std::to_string(size) + " bytes";
  } else {
    item->kind = UndoKind::kRemove;
    item->done_text = "'" + path + "', made by the call, was removed";
  }
  item->failed_text = "'" + path + "' is left with bytes no index points at";
  Add(item);
}

void ForgetAppendedFile(const std::string& path) {
  Forget(UndoKind::kCutBack, path);
  Forget(UndoKind::kRemove, path);
}

void TrackLockFile(const std::string& path) {
  InFlightItem* item = new InFlightItem;
  item->kind = UndoKind::kRemove;
  item->path = path;
  item->lock_file = true;
  PreparePlatformPath(item);
  Add(item);
}

void ForgetLockFile(const std::string& path) { Forget(UndoKind::kRemove, path, true); }

void NoteFilesWritten(const std::string& folder, uint32_t count) {
  if (g_written_count == 0) g_written_folder = folder;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_written_count = static_cast<std::sig_atomic_t>(count);
}

void UndoInFlight() {
  for (Slot& slot : g_slots) {
    if (slot.used == 0 || slot.item->lock_file) continue;
    UndoItemNow(*slot.item);
    slot.used = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    delete slot.item;
    slot.item = nullptr;
  }
}

size_t UndoAllForInterrupt(char* line, size_t capacity) {
  size_t at = Append(line, 0, capacity, "raro-rev: interrupted; ");
  bool any = false;
  // What stays first: a long list of what was undone may fill the line.
  if (g_written_count > 0) {
    at = AppendNumber(line, at, capacity, static_cast<unsigned long>(g_written_count));
    at = Append(line, at, capacity, g_written_count == 1 ? " file" : " files");
    at = Append(line, at, capacity, " written into '");
    at = Append(line, at, capacity, g_written_folder.data(), g_written_folder.size());
    at = Append(line, at, capacity, "' stay");
    any = true;
  }
  size_t named = 0;
  unsigned long more = 0;
  for (Slot& slot : g_slots) {
    if (slot.used == 0 || slot.item->lock_file) continue;
    const InFlightItem& item = *slot.item;
    bool done = UndoItemNow(item);
    if (done && item.done_text.empty()) continue;  // a file of the tool's own, gone
    if (done && named >= kItemsNamed) {
      ++more;
      continue;
    }
    if (any) at = Append(line, at, capacity, ", ");
    const std::string& text = done ? item.done_text : item.failed_text;
    at = Append(line, at, capacity, text.data(), text.size());
    any = true;
    ++named;
  }
  if (more > 0) {
    at = Append(line, at, capacity, ", and likewise for ");
    at = AppendNumber(line, at, capacity, more);
    at = Append(line, at, capacity, more == 1 ? " more file" : " more files");
  }
  // The lock files last, once what they guard is undone.
  for (Slot& slot : g_slots) {
    if (slot.used != 0 && slot.item->lock_file) UndoItemNow(*slot.item);
  }
  if (!any) at = Append(line, at, capacity, "no file was changed");
  return Append(line, at, capacity, "\n");
}
