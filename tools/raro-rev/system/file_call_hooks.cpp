// The test build's wrappers around the tool's file calls (ToolFileCalls.h). Linked only into
// raro-rev-traced, which the tests and scripts/crash-check run and nothing installs or packs;
// the shipped raro-rev reads none of these variables. Armed when the process starts:
//
//   RARO_REV_TRACE=FILE           appends one line a call to FILE:
//                                 "N CALL PATH [PATH2 | SIZE] ok|failed"; N counts from 1
//   RARO_REV_TRACE_COPIES=FOLDER  after each call, the file it named as it is then, copied to
//                                 FOLDER/N (and the second name's to FOLDER/N.to), so that a
//                                 script can rebuild what the disk held at any call
//   RARO_REV_INTERRUPT_AT=CALL:K  just before the K-th call of the kind CALL, an interrupt
//                                 (SIGINT) arrives, as a Ctrl-C would at that moment
//   RARO_REV_FAIL_AT=CALL:K       the K-th call of the kind CALL fails (an I/O error), doing
//                                 nothing
//
// CALL is one of: open-new, open, write, fsync, cut, close, fsync-folder, syncfs, rename, unlink,
// link. A handle's calls name the file it was opened on.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>

#include "raro-rev/system/ToolFileCalls.h"
#include "raro-rev/system/ToolFiles.h"

namespace fs = std::filesystem;

namespace {

enum Kind { kOpenNew, kOpen, kWrite, kFsync, kCut, kClose, kFsyncFolder, kSyncfs, kRename,
            kUnlink, kLink, kKinds };
const char* const kNames[kKinds] = {"open-new", "open",   "write",  "fsync",  "cut",  "close",
                                    "fsync-folder", "syncfs", "rename", "unlink", "link"};

struct Hooks {
  ToolFileCalls real;
  FILE* trace = nullptr;
  std::string copies;
  int interrupt_kind = -1, interrupt_at = 0;
  int fail_kind = -1, fail_at = 0;
  int count[kKinds] = {};
  long calls = 0;
  std::map<intptr_t, std::string> opened;  // handle -> the path it was opened on
};
Hooks g_hooks;

// "CALL:K" into a kind and a count; false when it names no call.
bool ParseArm(const char* text, int* kind, int* at) {
  if (text == nullptr) return false;
  const char* colon = strrchr(text, ':');
  if (colon == nullptr) return false;
  std::string name(text, static_cast<size_t>(colon - text));
  for (int k = 0; k < kKinds; ++k) {
    if (name == kNames[k]) {
      *kind = k;
      *at = atoi(colon + 1);
      return *at > 0;
    }
  }
  return false;
}

void Copy(const std::string& path, const std::string& name) {
  std::error_code ec;
  if (g_hooks.copies.empty() || !fs::is_regular_file(FilePath(path), ec)) return;
  fs::copy_file(FilePath(path), FilePath(g_hooks.copies) / name,
                fs::copy_options::overwrite_existing, ec);
}

// Counts a call of `kind` before it is made: the interrupt due now arrives, and true when the
// call is to fail.
bool Before(Kind kind) {
  int n = ++g_hooks.count[kind];
  if (kind == g_hooks.interrupt_kind && n == g_hooks.interrupt_at) {
#ifndef _WIN32
    raise(SIGINT);
#endif
  }
  return kind == g_hooks.fail_kind && n == g_hooks.fail_at;
}

bool Failed(std::string* error) {
  *error = strerror(EIO);
  return false;
}

void After(Kind kind, const std::string& path, const std::string& second, bool ok) {
  long n = ++g_hooks.calls;
  if (g_hooks.trace != nullptr) {
    fprintf(g_hooks.trace, "%ld %s %s%s%s %s\n", n, kNames[kind], path.c_str(),
            second.empty() ? "" : " ", second.c_str(), ok ? "ok" : "failed");
    fflush(g_hooks.trace);
  }
  if (ok) {
    Copy(kind == kRename ? second : path, std::to_string(n));
    if (kind == kLink) Copy(second, std::to_string(n) + ".to");
  }
}

std::string PathOf(intptr_t file) {
  auto found = g_hooks.opened.find(file);
  return found == g_hooks.opened.end() ? "?" : found->second;
}

bool HookOpenNew(const std::string& path, intptr_t* file, std::string* error) {
  bool ok = !Before(kOpenNew) ? g_hooks.real.open_new(path, file, error) : Failed(error);
  if (ok) g_hooks.opened[*file] = path;
  After(kOpenNew, path, "", ok);
  return ok;
}

bool HookOpenExisting(const std::string& path, bool for_cut, intptr_t* file,
                      std::string* error) {
  bool ok = !Before(kOpen) ? g_hooks.real.open_existing(path, for_cut, file, error)
                           : Failed(error);
  if (ok) g_hooks.opened[*file] = path;
  After(kOpen, path, "", ok);
  return ok;
}

bool HookWrite(intptr_t file, const char* data, size_t size, std::string* error) {
  bool ok = !Before(kWrite) ? g_hooks.real.write(file, data, size, error) : Failed(error);
  After(kWrite, PathOf(file), std::to_string(size), ok);
  return ok;
}

bool HookFlush(intptr_t file, std::string* error) {
  bool ok = !Before(kFsync) ? g_hooks.real.flush(file, error) : Failed(error);
  After(kFsync, PathOf(file), "", ok);
  return ok;
}

bool HookCut(intptr_t file, uint64_t size, std::string* error) {
  bool ok = !Before(kCut) ? g_hooks.real.cut(file, size, error) : Failed(error);
  After(kCut, PathOf(file), std::to_string(size), ok);
  return ok;
}

void HookClose(intptr_t file) {
  Before(kClose);
  std::string path = PathOf(file);
  g_hooks.real.close(file);
  g_hooks.opened.erase(file);
  After(kClose, path, "", true);
}

bool HookFlushFolder(const std::string& folder, std::string* error) {
  bool ok = !Before(kFsyncFolder) ? g_hooks.real.flush_folder(folder, error) : Failed(error);
  After(kFsyncFolder, folder, "", ok);
  return ok;
}

bool HookFlushVolume(const std::string& folder, std::string* error) {
  bool ok = !Before(kSyncfs) ? g_hooks.real.flush_volume(folder, error) : Failed(error);
  // No such call here: nothing happened, and the caller flushes each file.
  if (!ok && error->empty()) return false;
  After(kSyncfs, folder, "", ok);
  return ok;
}

bool HookRename(const std::string& from, const std::string& to, std::string* error) {
  bool ok = !Before(kRename) ? g_hooks.real.rename(from, to, error) : Failed(error);
  After(kRename, from, to, ok);
  return ok;
}

bool HookRemove(const std::string& path, std::string* error) {
  bool ok = !Before(kUnlink) ? g_hooks.real.remove(path, error) : Failed(error);
  After(kUnlink, path, "", ok);
  return ok;
}

bool HookLink(const std::string& existing, const std::string& name, std::string* error) {
  bool ok = !Before(kLink) ? g_hooks.real.link(existing, name, error) : Failed(error);
  After(kLink, existing, name, ok);
  return ok;
}

// Armed before main runs: the table is constant-initialised, so it is whole by then.
struct Arm {
  Arm() {
    g_hooks.real = g_tool_file_calls;
    if (const char* trace = getenv("RARO_REV_TRACE")) g_hooks.trace = fopen(trace, "ab");
    if (const char* copies = getenv("RARO_REV_TRACE_COPIES")) g_hooks.copies = copies;
    ParseArm(getenv("RARO_REV_INTERRUPT_AT"), &g_hooks.interrupt_kind, &g_hooks.interrupt_at);
    ParseArm(getenv("RARO_REV_FAIL_AT"), &g_hooks.fail_kind, &g_hooks.fail_at);
    g_tool_file_calls = {HookOpenNew,     HookOpenExisting, HookWrite,  HookFlush,
                         HookCut,         HookClose,        HookFlushFolder,
                         HookFlushVolume, HookRename,       HookRemove, HookLink};
  }
};
Arm g_arm;

}  // namespace
