#include "tools/raro-rev/system/InFlight.h"

#include <atomic>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <system_error>

#include "tools/raro-rev/system/ToolFiles.h"

namespace {

// Fixed slots, so that the handler reads them without a lock or an allocation: an item is made
// whole before its slot is marked used, and unmarked before it is freed.
constexpr size_t kSlots = kTemporariesAtOnce + 64;
struct Slot {
  volatile std::sig_atomic_t used = 0;
  InFlightItem* item = nullptr;
};
Slot g_slots[kSlots];

void Add(InFlightItem* item) {
  for (Slot& slot : g_slots) {
    if (slot.used == 0 && slot.item == nullptr) {
      slot.item = item;
      std::atomic_signal_fence(std::memory_order_seq_cst);
      slot.used = 1;
      return;
    }
  }
  // More at once than any command starts; the item cannot be undone on an interrupt, but a
  // failure still removes what its command made.
  delete item;
}

void Forget(UndoKind kind, const std::string& path) {
  for (Slot& slot : g_slots) {
    if (slot.used == 0 || slot.item->kind != kind || slot.item->path != path) continue;
    slot.used = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    delete slot.item;
    slot.item = nullptr;
  }
}

size_t Append(char* line, size_t at, size_t capacity, const char* text, size_t size) {
  size_t n = size < capacity - at ? size : capacity - at;
  memcpy(line + at, text, n);
  return at + n;
}

size_t Append(char* line, size_t at, size_t capacity, const char* text) {
  return Append(line, at, capacity, text, strlen(text));
}

}  // namespace

void TrackTemporary(const std::string& temporary, const std::string& target) {
  InFlightItem* item = new InFlightItem;
  item->kind = UndoKind::kRemove;
  item->path = temporary;
  PreparePlatformPath(item);
  std::error_code ec;
  bool exists = std::filesystem::exists(FilePath(target), ec);
  item->done_text = "'" + target + (exists ? "' was left as it was" : "' was not written");
  item->failed_text = item->done_text + " (its temporary file '" + temporary +
                      "' is left; the next run onto it removes it)";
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

void UndoInFlight() {
  for (Slot& slot : g_slots) {
    if (slot.used == 0) continue;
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
  for (Slot& slot : g_slots) {
    if (slot.used == 0) continue;
    const InFlightItem& item = *slot.item;
    bool done = UndoItemNow(item);
    if (any) at = Append(line, at, capacity, ", ");
    const std::string& text = done ? item.done_text : item.failed_text;
    at = Append(line, at, capacity, text.data(), text.size());
    any = true;
  }
  if (!any) at = Append(line, at, capacity, "no file was changed");
  return Append(line, at, capacity, "\n");
}
