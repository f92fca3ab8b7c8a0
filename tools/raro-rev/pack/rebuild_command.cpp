// raro-rev rebuild: checks what it is given, then loads the module by name and calls its export
// as any host does, under a lock of the data file, with a progress display; the summary and the
// checks after the call come from the index the library wrote and the data file as it is.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "raro_rev/CompressCHS.h"
#include "pack/PackIndex.h"
#include "pack/RebuildMessages.h"
#include "raro-rev/Commands.h"
#include "raro-rev/system/DiskWrites.h"
#include "raro-rev/system/FileLocks.h"
#include "raro-rev/text/GbkText.h"
#include "raro-rev/system/InFlight.h"
#include "raro-rev/pack/LibraryConsole.h"
#include "raro-rev/system/OutputChecks.h"
#include "raro-rev/pack/PackFiles.h"
#include "raro-rev/system/ProgressDisplay.h"
#include "raro-rev/pack/RebuildChecks.h"
#include "raro-rev/pack/ReplacementFolder.h"
#include "raro-rev/system/StandardOutput.h"
#include "raro-rev/system/ToolFiles.h"
#include "raro-rev/system/ToolSystem.h"

namespace fs = std::filesystem;

namespace {

using RebuildFunction = decltype(&_0195_Compress_CHS_02);

constexpr char kExportName[] = "_0195_Compress_CHS_02";
constexpr char kArgumentOrder[] = "rebuild takes INDEX_IN BASE_DATA ROOT PREFIX INDEX_OUT DATA_OUT";

// The callback is a plain function; one rebuild runs at a time in this process.
ProgressDisplay* g_display = nullptr;
bool g_progress_failed = false;  // a report could not be shown (no memory left for its line)

// Called from inside the module, whose frames no exception may cross: a failure is noted here and
// fails the rebuild once the call is back.
void RARO_STDCALL OnProgress(int32_t done, int32_t total) noexcept {
  if (g_display == nullptr) return;
  try {
    ReportProgress(g_display, done, total);
  } catch (...) {
    g_progress_failed = true;
    // The library's word on the end still counts: the rebuild is judged by it.
    if (done >= 0 && done == total) g_display->finished = true;
  }
}

// The module beside the tool (a build folder, the Windows zip), else where an install puts it
// (RARO_MODULE_FOLDER, relative to the tool's folder); the first when neither is there.
std::string DefaultModulePath() {
  std::string folder = ExecutableFolder();
  if (folder.empty()) return kModuleFileName;
  std::string beside = folder + "/" + kModuleFileName;
#ifdef RARO_MODULE_FOLDER
  FileIdentity id;
  std::string installed = folder + "/" RARO_MODULE_FOLDER "/" + kModuleFileName;
  if (!GetFileIdentity(beside, &id) && GetFileIdentity(installed, &id)) return installed;
#endif
  return beside;
}

enum class Said { kOther, kDuringEntry, kDataWrite, kIndexWrite };

struct KnownMessage {
  const char* gbk;
  const char* reason;
  Said said;
};

// The library's messages in plain words.
const KnownMessage kKnownMessages[] = {
    {kMessageOpenFailed, "the index or the base-data file could not be opened", Said::kOther},
    {kMessageTooBig,
     "its replacement file or the compressed form is larger than 1073741823 bytes "
     "(0x3FFFFFFF), or the data file would grow past 4 GiB",
     Said::kDuringEntry},
    {kMessageIndexIncomplete,
     "the index is shorter than its 24-byte head or than the records its head promises",
     Said::kOther},
    {kMessageNameTooLong, "the replacement-file names would be longer than 1024 bytes",
     Said::kOther},
    {kMessageBadArgument, "the root or the prefix was missing", Said::kOther},
    {kMessageOutOfMemory, "the library ran out of memory", Said::kOther},
    {kMessageDataWriteFailed, "the data-out file could not be written in full", Said::kDataWrite},
    {kMessageReplacementReadFailed,
     "its replacement file is there but could not be read in full (an I/O error); check the "
     "file or the disk and run the rebuild again",
     Said::kDuringEntry},
    {kMessageIndexWriteFailed, "the new index could not be written in full", Said::kIndexWrite},
    {kMessageIndexOutIsData, "the index-out file is the data-out or the base-data file",
     Said::kOther},
    {kMessageDataOutIsIndex, "the data-out file is the index file", Said::kOther},
};

struct Call {
  const RebuildOptions* o;
  std::vector<ReplacementPlan> plan;
  uint64_t start = 0;             // the base data's size: where the new bytes begin
  bool data_out_existed = false;  // DATA_OUT before the call
  uint64_t data_out_size = 0;
  std::string index_temporary;    // where the library writes the new index
  std::string index_target;       // the file INDEX_OUT names (the file a link there leads to)
  CommandLocks* locks = nullptr;  // a DATA_OUT they made goes with them unless kept
};

// Why the library stopped, from the last of its messages that this tool knows, with the entry it
// was at where the message tells of one; else the last line it printed. (A console pause may
// follow the message, its prompt in the system's language.)
std::string RefusalReason(const LibraryConsole& console, const Call& call) {
  for (auto it = console.messages.rbegin(); it != console.messages.rend(); ++it) {
    for (const KnownMessage& known : kKnownMessages) {
      if (*it != known.gbk) continue;
      size_t entry = static_cast<size_t>(console.last_number + 1);
      std::string file =
          entry < call.plan.size() ? " ('" + call.plan[entry].file + "')" : "";
      switch (known.said) {
        case Said::kOther:
          return known.reason;
        case Said::kDuringEntry:
          return "entry " + std::to_string(entry) + file + ": " + known.reason;
        case Said::kDataWrite:
          return "entry " + std::to_string(entry) + file + ": '" + call.o->data_out +
                 "' could not be written in full: " +
                 WriteFailureReason(call.o->data_out,
                                    entry < call.plan.size() ? call.plan[entry].size : 0);
        case Said::kIndexWrite: {
          // The new index is as long as the one read: the room it needed.
          uint64_t needed = 0;
          std::string ignored;
          RegularFileSize(call.o->index_in, &needed, &ignored);
          return std::string(known.reason) + ": " +
                 WriteFailureReason(call.index_temporary, needed);
        }
      }
    }
  }
  for (auto it = console.messages.rbegin(); it != console.messages.rend(); ++it) {
    if (!it->empty()) return "the library said \"" + GbkToUtf8(*it) + "\"";
  }
  return "the library stopped without saying why";
}

// Puts DATA_OUT back as it was before the call: the library only ever writes behind its old end,
// so cutting it to its old size (or removing a file the call made) undoes the call. Returns what
// was done, for the error line.
std::string RestoreDataOut(const Call& call) {
  const std::string& path = call.o->data_out;
  std::error_code ec;
  std::string why;
  if (!call.data_out_existed) {
    if (!fs::exists(FilePath(path), ec)) return "'" + path + "' was not made";
    return !RemoveFile(path, &why)
               ? "'" + path + "' is left with bytes no index points at (" + why + ")"
               : "'" + path + "', made by the call, was removed";
  }
  uint64_t now = fs::file_size(FilePath(path), ec);
  if (!ec && now == call.data_out_size) return "'" + path + "' is as it was";
  if (ec) why = ec.message();
  return ec || !CutFile(path, call.data_out_size, &why)
             ? "'" + path + "' is left with bytes no index points at (" + why + ")"
             : "'" + path + "' was cut back to its " + std::to_string(call.data_out_size) +
                   " bytes";
}

std::string IndexOutKept(const RebuildOptions& o) {
  std::error_code ec;
  return fs::exists(FilePath(o.index_out), ec) ? "'" + o.index_out + "' was left as it was"
                                     : "'" + o.index_out + "' was not written";
}

// Ends a call that went wrong after the library ran: the new index goes, DATA_OUT goes back.
// `line` follows "raro-rev: " on the error line.
int Undo(const Call& call, const std::string& line) {
  RemoveTemporary(call.index_temporary);
  std::string data_out = RestoreDataOut(call);
  ForgetAppendedFile(call.o->data_out);
  PrintError(line + "; " + IndexOutKept(*call.o) + ", " + data_out);
  return kExitFailed;
}

bool SameRecord(const PackIndexEntry& a, const PackIndexEntry& b) {
  return a.name_a == b.name_a && a.name_b == b.name_b && a.size_flags == b.size_flags &&
         a.place_hi == b.place_hi && a.place_lo == b.place_lo;
}

// What the library did, read from the index it wrote and checked against the data file: every
// record it rewrote points at the next bytes behind the previous one, from the start offset on,
// and the data file ends where the last of them does. Then the new index takes its name and
// the summary is printed.
int FinishRebuild(const Call& call, const PackIndexFile& before, double seconds) {
  const RebuildOptions& o = *call.o;
  PackIndexFile after;
  std::string error;
  if (!LoadPackIndex(call.index_temporary, &after, &error) ||
      after.entries.size() != before.entries.size()) {
    return Undo(call, "rebuild: the library finished but the index it wrote cannot be read back" +
                          (error.empty() ? std::string() : ": " + error));
  }
  uint32_t lzo = 0, raw = 0, kept = 0;
  uint64_t lzo_in = 0, lzo_out = 0;
  uint64_t running = call.start;
  std::vector<std::string> emptied;  // LZO entries that an empty file made raw
  std::vector<size_t> kept_entries;
  for (size_t i = 0; i < after.entries.size(); ++i) {
    const PackIndexEntry& old_record = before.entries[i];
    const PackIndexEntry& record = after.entries[i];
    // A rewritten record can equal the old one only where the old one already pointed at the
    // very bytes the rebuild wrote next.
    bool replaced = !SameRecord(old_record, record) ||
                    (call.plan[i].present && DataOffset(record) == running);
    if (!replaced && call.plan[i].present) {
      // Its file was there and readable before the call; the library skipped it all the same
      // (it went away or became unreadable meanwhile): the entry would keep its old resource.
      std::string why = UnreadableReason(call.plan[i].file);
      return Undo(call, "rebuild: entry " + std::to_string(i) + " kept its old record, but '" +
                            call.plan[i].file + "' was there to replace it: the library could "
                            "not read it (" + (why.empty() ? "it reads now; run again" : why) +
                            ")");
    }
    if (!replaced) {
      ++kept;
      kept_entries.push_back(i);
      continue;
    }
    if (DataOffset(record) != running) {
      return Undo(call, "rebuild: the new index's entry " + std::to_string(i) + " points at offset " +
                            std::to_string(DataOffset(record)) + ", not at " +
                            std::to_string(running) + " where its bytes were written");
    }
    uint64_t stored = StoredSize(record);
    running += stored;
    if (!IsRawResource(old_record.size_flags) && IsRawResource(record.size_flags)) {
      emptied.push_back("entry " + std::to_string(i) +
                        " is empty now and reads as raw: its file must be named '" +
                        ReplacementFileName(o.root, o.prefix, static_cast<uint32_t>(i), 0) +
                        "' from the next round on");
    }
    if (IsRawResource(record.size_flags)) {
      ++raw;
    } else {
      ++lzo;
      lzo_in += UnpackedSize(record.size_flags);
      lzo_out += stored;
    }
  }
  uint64_t written = running - call.start;
  uint64_t expected = written > 0 ? running : call.data_out_existed ? call.data_out_size : 0;
  uint64_t size = 0;
  bool has_data = RegularFileSize(o.data_out, &size, &error);
  if ((has_data ? size : 0) != expected && (has_data || written > 0)) {
    return Undo(call, "rebuild: '" + o.data_out + "' is " + std::to_string(size) +
                          " bytes after the rebuild, but the new records end at " +
                          std::to_string(expected));
  }
  // Both files on the disk before the index takes its name, so that no crash leaves an index
  // that points at bytes the disk never got; and INDEX_OUT still the file that was locked.
  if (!FlushFileToDisk(o.data_out, &error) || !FlushFileToDisk(call.index_temporary, &error) ||
      !StillAsLocked(*call.locks, o.index_out, &error)) {
    return Undo(call, "rebuild: " + error);
  }

  char seconds_text[32];
  snprintf(seconds_text, sizeof(seconds_text), "%.3f s", seconds);
  std::cout << "rebuilt " << after.entries.size() << " entries in " << seconds_text << "\n"
            << "  replaced:   " << lzo + raw << " (" << lzo << " LZO, " << raw << " raw)\n"
            << "  kept:       " << kept << " (no replacement file)"
            << (kept_entries.empty() ? "" : ": " + EntryList(kept_entries, o.list)) << "\n"
            << "  written:    " << ByteCount(written) << " to "
            << o.data_out << ", offsets " << call.start << " to " << running << "\n"
            << "  LZO ratio:  " << lzo_in << " -> " << lzo_out << " bytes ("
            << Percent(lzo_out, lzo_in) << " of the input)\n"
            << "  new index:  " << o.index_out << "\n";
  for (const std::string& line : emptied) std::cout << "  emptied:    " << line << "\n";
  // A summary that did not arrive fails the rebuild before anything is replaced.
  if (!StandardOutputWritten(&error)) return Undo(call, "rebuild: " + error);
  // The rename commits: MoveIntoPlace holds interrupts from it on, and the run finishes.
  if (!MoveIntoPlace(call.index_temporary, call.index_target, &error, KeepMode::kReplaced,
                     FlushFirst::kDone)) {
    return Undo(call, "rebuild: " + error);
  }
  KeepCreatedFiles(call.locks);
  ForgetAppendedFile(o.data_out);
  return kExitOk;
}

}  // namespace

int RunRebuild(const RebuildOptions& options) {
  // Every name as the module reads it, so that the checks, the temporary names and the messages
  // are about the files it will open.
  const RebuildOptions o = AsReadByLibrary(options);
  std::string error = ReplacementRootProblem(o.root, kArgumentOrder);
  if (!error.empty()) return RefuseRebuild(error);
  error = PrefixProblem(o.prefix);
  if (!error.empty()) return RefuseRebuild(error + "; nothing written");
  // The library takes every name in the system's narrow form; one it cannot be given stops the
  // rebuild before anything is touched.
  enum { kIndexIn, kBaseData, kPrefix, kRoot, kIndexOut, kDataOut, kArguments };
  std::string library_args[kArguments];
  const std::string* given[kArguments] = {&o.index_in,  &o.base_data, &o.prefix,
                                          &o.root,      &o.index_out, &o.data_out};
  for (int k = 0; k < kArguments; ++k) {
    if (!LibraryPath(*given[k], &library_args[k], &error)) {
      return RefuseRebuild(error + "; nothing written");
    }
  }
  uint64_t base_size = 0, ignored = 0;
  if (!RegularFileSize(o.index_in, &ignored, &error) ||
      !RegularFileSize(o.base_data, &base_size, &error)) {
    return RefuseRebuild(error);
  }
  if (int status = CheckBaseDataSize(o, base_size); status != kExitOk) return status;
  if (int status = CheckOutputNames(o); status != kExitOk) return status;
  std::string problem = OutputProblem(
      o.index_out, o.data_out,
      {{"INDEX_OUT", o.index_out, "DATA_OUT", o.data_out, "the new index would overwrite the data"},
       {"INDEX_OUT", o.index_out, "BASE_DATA", o.base_data,
        "the new index would replace the base data"},
       {"DATA_OUT", o.data_out, "INDEX_IN", o.index_in,
        "the new resources would be written into the index"}});
  if (!problem.empty()) return RefuseRebuild(problem);

  PackIndexFile index;
  FileStamp index_read;  // an in-place rebuild replaces only the index it read
  if (!GetFileStamp(o.index_in, &index_read) || !LoadPackIndex(o.index_in, &index, &error)) {
    return RefuseRebuild(error.empty() ? "cannot read '" + o.index_in + "'" : error);
  }
  if (index.entries.size() < index.header.entry_count) {
    return RefuseRebuild(error + "; a rebuild needs every record");
  }
  Call call;
  call.o = &o;
  call.plan = PlanReplacements(index.entries, o.root, o.prefix);
  if (int status = CheckReplacements(o, index, call.plan); status != kExitOk) return status;

  std::string module_path = o.module.empty() ? DefaultModulePath() : o.module;
  RebuildFunction rebuild =
      reinterpret_cast<RebuildFunction>(LoadModuleExport(module_path, kExportName, &error));
  if (rebuild == nullptr) {
    return RefuseRebuild(o.module.empty() ? error + " (give --module PATH to name the module)"
                                          : error);
  }

  if (int status = CheckRecords(o, index, call.plan, base_size); status != kExitOk) return status;
  uint64_t data_out_size = 0;
  std::string no_data_out;
  bool data_out_exists = RegularFileSize(o.data_out, &data_out_size, &no_data_out);
  if (int status =
          CheckDataOutHoldsKept(o, call.plan, base_size, data_out_exists, data_out_size);
      status != kExitOk) {
    return status;
  }
  if (o.dry_run) {
    if (int status = CheckDataOutFitsBase(o, base_size, data_out_exists ? data_out_size : 0);
        status != kExitOk) {
      return status;
    }
    return PrintDryRun(o, index, call.plan, base_size);
  }

  // DATA_OUT, which the library writes in place, is made empty when it is new, so that its lock
  // is on the file itself; a new INDEX_OUT takes its name by a rename, under the lock of that name.
  CommandLocks locks;
  if (!LockCommandFiles(
          {{o.data_out, IfMissing::kCreateEmpty}, {o.index_out, IfMissing::kLockName}}, &locks,
          &error) ||
      (SameFileName(o.index_in, o.index_out) && !StillAsRead(o.index_in, index_read, &error))) {
    return RefuseRebuild(error + "; nothing was written");
  }
  call.locks = &locks;
  // Read again under the lock: another rebuild may have grown the files until now.
  if (!RegularFileSize(o.base_data, &base_size, &error)) return RefuseRebuild(error);
  if (int status = CheckBaseDataSize(o, base_size); status != kExitOk) return status;
  call.start = base_size;
  call.data_out_existed = !locks.files[0].created &&
                          RegularFileSize(o.data_out, &call.data_out_size, &no_data_out);
  if (int status = CheckDataOutFitsBase(
          o, base_size, call.data_out_existed ? call.data_out_size : 0);
      status != kExitOk) {
    return status;
  }
  // The library writes the new index beside INDEX_OUT; it takes the name only once the call
  // and the checks after it have passed, so a failure leaves INDEX_OUT as it was.
  if (!FollowOutputLink(o.index_out, &call.index_target, &error) ||
      !MakeFoldersFor(call.index_target, &error) ||
      !CreateTemporaryBeside(call.index_target, &call.index_temporary, &error)) {
    return RefuseRebuild(error);
  }
  if (!LibraryPath(call.index_temporary, &library_args[kIndexOut], &error)) {
    RemoveTemporary(call.index_temporary);
    return RefuseRebuild(error + "; nothing written");
  }
  TrackAppendedFile(o.data_out, call.data_out_existed, call.data_out_size);

  std::vector<uint64_t> entry_bytes;
  for (const ReplacementPlan& p : call.plan) entry_bytes.push_back(p.present ? p.size : 0);
  ProgressDisplay display;
  bool numbers_on_terminal = !o.quiet && IsTerminal(1);
  StartProgress(&display, std::move(entry_bytes), IsTerminal(2) && !numbers_on_terminal);

  LibraryConsole console;
  if (!StartLibraryConsole(&console, !o.quiet, &error)) {
    RemoveTemporary(call.index_temporary);
    ForgetAppendedFile(o.data_out);
    return RefuseRebuild(error);
  }
  g_display = &display;
  g_progress_failed = false;
  bool out_of_memory = false;
  try {
    rebuild(library_args[kIndexIn].c_str(), library_args[kBaseData].c_str(),
            library_args[kPrefix].c_str(), library_args[kRoot].c_str(),
            library_args[kIndexOut].c_str(), library_args[kDataOut].c_str(), OnProgress);
  } catch (const std::bad_alloc&) {
    out_of_memory = true;
  }
  g_display = nullptr;
  FinishLibraryConsole(&console);
  EndProgress(&display);

  if (out_of_memory || g_progress_failed || console.lines_lost) {
    return Undo(call, "rebuild: out of memory");
  }
  if (!StandardOutputWritten(&error)) return Undo(call, "rebuild: " + error);
  if (!display.finished) return Undo(call, "rebuild refused: " + RefusalReason(console, call));
  return FinishRebuild(call, index, ProgressSeconds(display));
}
