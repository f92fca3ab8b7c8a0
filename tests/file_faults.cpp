#include "tests/FileFaults.h"

#include <cassert>

#include "platform/FileCalls.h"

namespace raro_test {
namespace {

constexpr int kCalls = 4;

struct Plan {
  FileCalls real;  // the calls in use before the faults went in
  int count[kCalls];
  int broken_from[kCalls];  // the first broken call's number, counted from 1; 0: none
  int broken_to[kCalls];
  FileFaults::Fault fault[kCalls];
  std::string locked;  // opens of this name fail; empty: none
  bool active;
};
Plan g_plan;

// The fault due for this call of `call`, after counting it; null when it goes through.
const FileFaults::Fault* Due(FileFaults::Call call) {
  int k = static_cast<int>(call);
  ++g_plan.count[k];
  bool due = g_plan.broken_from[k] != 0 && g_plan.count[k] >= g_plan.broken_from[k] &&
             g_plan.count[k] <= g_plan.broken_to[k];
  return due ? &g_plan.fault[k] : nullptr;
}

// Whether `path` names the locked file, '\\' and '/' alike.
bool IsLocked(const char* path) {
  const std::string& locked = g_plan.locked;
  size_t i = 0;
  for (; path[i] != '\0' && i < locked.size(); ++i) {
    const bool separators = (path[i] == '\\' || path[i] == '/') &&
                            (locked[i] == '\\' || locked[i] == '/');
    if (path[i] != locked[i] && !separators) return false;
  }
  return !locked.empty() && i == locked.size() && path[i] == '\0';
}

HANDLE WINAPI BrokenCreateFile(LPCSTR path, DWORD access, DWORD share,
                               LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD flags,
                               HANDLE template_file) {
  if (Due(FileFaults::Call::kOpen) != nullptr) return INVALID_HANDLE_VALUE;
  if (path != nullptr && IsLocked(path)) return INVALID_HANDLE_VALUE;
  return g_plan.real.create_file(path, access, share, security, disposition, flags,
                                 template_file);
}

BOOL WINAPI BrokenReadFile(HANDLE file, void* buffer, DWORD length, DWORD* read,
                           LPOVERLAPPED overlapped) {
  const FileFaults::Fault* fault = Due(FileFaults::Call::kRead);
  if (fault == nullptr) return g_plan.real.read_file(file, buffer, length, read, overlapped);
  if (*fault != FileFaults::Fault::kShort) {
    if (read != nullptr) *read = 0;
    return 0;
  }
  return g_plan.real.read_file(file, buffer, length / 2, read, overlapped);
}

BOOL WINAPI BrokenWriteFile(HANDLE file, const void* data, DWORD length, DWORD* written,
                            LPOVERLAPPED overlapped) {
  const FileFaults::Fault* fault = Due(FileFaults::Call::kWrite);
  if (fault == nullptr) return g_plan.real.write_file(file, data, length, written, overlapped);
  if (*fault == FileFaults::Fault::kFail) {
    if (written != nullptr) *written = 0;
    return 0;
  }
  BOOL ok = g_plan.real.write_file(file, data, length / 2, written, overlapped);
  return *fault == FileFaults::Fault::kShort ? ok : 0;
}

BOOL WINAPI BrokenCreateDirectory(LPCSTR path, LPSECURITY_ATTRIBUTES security) {
  if (Due(FileFaults::Call::kCreateDirectory) != nullptr) return 0;
  return g_plan.real.create_directory(path, security);
}

}  // namespace

FileFaults::FileFaults() {
  assert(!g_plan.active);
  g_plan = Plan{};
  g_plan.real = g_file_calls;
  g_plan.active = true;
  g_file_calls.create_file = BrokenCreateFile;
  g_file_calls.read_file = BrokenReadFile;
  g_file_calls.write_file = BrokenWriteFile;
  g_file_calls.create_directory = BrokenCreateDirectory;
}

FileFaults::~FileFaults() {
  g_file_calls = g_plan.real;
  g_plan.active = false;
}

void FileFaults::Break(Call call, int nth, Fault fault, int times) {
  int k = static_cast<int>(call);
  g_plan.broken_from[k] = g_plan.count[k] + nth;
  g_plan.broken_to[k] = g_plan.count[k] + nth + times - 1;
  g_plan.fault[k] = fault;
}

void FileFaults::LockAgainstOpens(const std::string& path) { g_plan.locked = path; }

int FileFaults::Count(Call call) const { return g_plan.count[static_cast<int>(call)]; }

}  // namespace raro_test
