// raro-rev rebuild: loads the module by name and calls its export as any host does, with a
// progress display and a summary read back from the index it wrote.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "pack/CompressCHS.h"
#include "pack/PackIndex.h"
#include "pack/RebuildMessages.h"
#include "tools/raro-rev/Commands.h"
#include "tools/raro-rev/GbkText.h"
#include "tools/raro-rev/LibraryConsole.h"
#include "tools/raro-rev/PackFiles.h"
#include "tools/raro-rev/ProgressDisplay.h"
#include "tools/raro-rev/ToolFiles.h"
#include "tools/raro-rev/ToolSystem.h"

namespace fs = std::filesystem;

namespace {

using RebuildFunction = decltype(&_0195_Compress_CHS_02);

constexpr char kExportName[] = "_0195_Compress_CHS_02";

// The callback is a plain function; one rebuild runs at a time in this process.
ProgressDisplay* g_display = nullptr;

void RARO_STDCALL OnProgress(int32_t done, int32_t total) {
  if (g_display != nullptr) ReportProgress(g_display, done, total);
}

std::string DefaultModulePath() {
  std::string folder = ExecutableFolder();
  return folder.empty() ? kModuleFileName : folder + "/" + kModuleFileName;
}

struct KnownMessage {
  const char* gbk;
  const char* reason;
  bool during_entry;  // said while the entry behind the last printed number was handled
};

// The library's messages in plain words.
const KnownMessage kKnownMessages[] = {
    {kMessageOpenFailed, "the index or the base-data file could not be opened", false},
    {kMessageTooBig,
     "its replacement file or the compressed form is larger than 1073741823 bytes "
     "(0x3FFFFFFF), or the data file would grow past 4 GiB",
     true},
    {kMessageIndexIncomplete,
     "the index is shorter than its 24-byte head or than the records its head promises", false},
    {kMessageNameTooLong, "the replacement-file names would be longer than 1024 bytes", false},
    {kMessageBadArgument, "the root or the prefix was missing", false},
    {kMessageDataWriteFailed, "the data-out file could not be written in full (disk full?)",
     true},
    {kMessageIndexWriteFailed, "the index-out file could not be written in full", false},
};

struct EntryPlan {
  std::string replacement;
  bool present = false;
  uint64_t size = 0;
};

// Why the library stopped, from the last of its messages that this tool knows, with the entry it
// was at where the message tells of one; else the last line it printed. (A console pause may
// follow the message, its prompt in the system's language.)
std::string RefusalReason(const LibraryConsole& console, const std::vector<EntryPlan>& plan) {
  for (auto it = console.messages.rbegin(); it != console.messages.rend(); ++it) {
    for (const KnownMessage& known : kKnownMessages) {
      if (*it != known.gbk) continue;
      if (!known.during_entry) return known.reason;
      size_t entry = static_cast<size_t>(console.last_number + 1);
      std::string file = entry < plan.size() ? " ('" + plan[entry].replacement + "')" : "";
      return "entry " + std::to_string(entry) + file + ": " + known.reason;
    }
  }
  for (auto it = console.messages.rbegin(); it != console.messages.rend(); ++it) {
    if (!it->empty()) return "the library said \"" + GbkToUtf8(*it) + "\"";
  }
  return "the library stopped without saying why";
}

std::vector<EntryPlan> PlanEntries(const PackIndexFile& index, const RebuildOptions& o) {
  std::vector<EntryPlan> plan(index.entries.size());
  for (uint32_t i = 0; i < plan.size(); ++i) {
    uint32_t size_flags = index.entries[i].size_flags;
    plan[i].replacement = ReplacementFileName(o.root, o.prefix, i, size_flags);
    std::string ignored;
    plan[i].present = RegularFileSize(plan[i].replacement, &plan[i].size, &ignored);
  }
  return plan;
}

std::string Percent(uint64_t part, uint64_t whole) {
  if (whole == 0) return "-";
  char text[32];
  snprintf(text, sizeof(text), "%.1f%%", 100.0 * static_cast<double>(part) / whole);
  return text;
}

// Reads back the index the library wrote and prints what changed.
int PrintSummary(const RebuildOptions& o, const PackIndexFile& before,
                 const std::vector<EntryPlan>& plan, uint64_t start_offset,
                 uint64_t data_out_size_before, double seconds) {
  PackIndexFile after;
  std::string error;
  if (!LoadPackIndex(o.index_out, &after, &error) ||
      after.entries.size() != before.entries.size()) {
    PrintError("the rebuild finished but its index cannot be read back: " + error);
    return kExitFailed;
  }
  uint32_t lzo = 0, raw = 0, kept = 0;
  uint64_t lzo_in = 0, lzo_out = 0, raw_bytes = 0;
  uint64_t end_offset = start_offset;
  for (size_t i = 0; i < plan.size(); ++i) {
    if (!plan[i].present) {
      ++kept;
      continue;
    }
    const PackIndexEntry& entry = after.entries[i];
    uint64_t stored = StoredSize(entry);
    end_offset = std::max<uint64_t>(end_offset, DataOffset(entry) + stored);
    if (IsRawResource(before.entries[i].size_flags)) {
      ++raw;
      raw_bytes += stored;
    } else {
      ++lzo;
      lzo_in += plan[i].size;
      lzo_out += stored;
    }
  }
  uint64_t written = lzo_out + raw_bytes;
  char seconds_text[32];
  snprintf(seconds_text, sizeof(seconds_text), "%.3f s", seconds);

  std::cout << "rebuilt " << plan.size() << " entries in " << seconds_text << "\n"
            << "  replaced:   " << lzo + raw << " (" << lzo << " LZO, " << raw << " raw)\n"
            << "  kept:       " << kept << " (no replacement file)\n"
            << "  written:    " << written << " bytes (" << HumanBytes(written) << ") to "
            << o.data_out << ", offsets " << start_offset << " to " << end_offset << "\n"
            << "  LZO ratio:  " << lzo_in << " -> " << lzo_out << " bytes ("
            << Percent(lzo_out, lzo_in) << " of the input)\n"
            << "  new index:  " << o.index_out << "\n";
  if (kept > 0 && !SameFile(o.base_data, o.data_out) && data_out_size_before < start_offset) {
    std::cout << "  note: the " << kept << " kept entries still point into '" << o.base_data
              << "'; '" << o.data_out
              << "' holds only the new bytes (start it as a copy of the base data, or name one "
                 "file for both)\n";
  }
  std::cout.flush();
  return kExitOk;
}

}  // namespace

int RunRebuild(const RebuildOptions& o) {
  std::string error;
  // The library takes every name in the system's narrow form; one it cannot be given stops the
  // rebuild before anything is touched.
  std::string library_args[6];
  const std::string* given[6] = {&o.index_in, &o.base_data, &o.prefix,
                                 &o.root,     &o.index_out, &o.data_out};
  for (int k = 0; k < 6; ++k) {
    if (!LibraryPath(*given[k], &library_args[k], &error)) {
      PrintError("rebuild: " + error + "; nothing written");
      return kExitFailed;
    }
  }
  uint64_t base_size = 0, ignored = 0;
  if (!RegularFileSize(o.index_in, &ignored, &error) ||
      !RegularFileSize(o.base_data, &base_size, &error)) {
    PrintError("rebuild: " + error);
    return kExitFailed;
  }
  for (const std::string* out : {&o.index_out, &o.data_out}) {
    if (fs::is_directory(FilePath(*out))) {
      PrintError("rebuild: '" + *out + "' is a folder, not a file");
      return kExitFailed;
    }
  }
  if (base_size > 0xFFFFFFFFu) {
    PrintError("rebuild: '" + o.base_data + "' is 4 GiB or larger; its size gives no 32-bit offset");
    return kExitFailed;
  }

  // The tool's own read of the index feeds the display and the summary; whether the index is
  // fit for a rebuild is the library's call.
  PackIndexFile index;
  LoadPackIndex(o.index_in, &index, &error);
  std::vector<EntryPlan> plan = PlanEntries(index, o);

  std::string module_path = o.module.empty() ? DefaultModulePath() : o.module;
  RebuildFunction rebuild =
      reinterpret_cast<RebuildFunction>(LoadModuleExport(module_path, kExportName, &error));
  if (rebuild == nullptr) {
    PrintError("rebuild: " + error);
    return kExitFailed;
  }

  uint64_t data_out_before = 0;
  std::string no_data_out;
  if (!RegularFileSize(o.data_out, &data_out_before, &no_data_out)) data_out_before = 0;

  std::vector<uint64_t> entry_bytes;
  for (const EntryPlan& p : plan) entry_bytes.push_back(p.present ? p.size : 0);
  ProgressDisplay display;
  bool numbers_on_terminal = !o.quiet && IsTerminal(1);
  StartProgress(&display, std::move(entry_bytes), IsTerminal(2) && !numbers_on_terminal);

  LibraryConsole console;
  if (!StartLibraryConsole(&console, !o.quiet, &error)) {
    PrintError("rebuild: " + error);
    return kExitFailed;
  }
  g_display = &display;
  try {
    rebuild(library_args[0].c_str(), library_args[1].c_str(), library_args[2].c_str(),
            library_args[3].c_str(), library_args[4].c_str(), library_args[5].c_str(),
            OnProgress);
  } catch (const std::bad_alloc&) {
    g_display = nullptr;
    FinishLibraryConsole(&console);
    EndProgress(&display);
    PrintError("rebuild: out of memory; '" + o.index_out + "' was not written");
    return kExitFailed;
  }
  g_display = nullptr;
  FinishLibraryConsole(&console);
  EndProgress(&display);

  if (!display.finished) {
    PrintError("rebuild refused: " + RefusalReason(console, plan) + "; '" + o.index_out +
               "' was not written");
    return kExitFailed;
  }
  return PrintSummary(o, index, plan, base_size, data_out_before, ProgressSeconds(display));
}
