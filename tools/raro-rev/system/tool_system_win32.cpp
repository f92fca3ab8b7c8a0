// The tool's system calls over Win32 and the C runtime msvcrt.dll, which the tool shares with
// the module: one table of descriptors, one stdout.
#include "raro-rev/system/ToolSystem.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <streambuf>

#include "platform/System.h"  // the file system's letter-case rule, shared with the library
#include "raro-rev/system/PiecedOutput.h"
#include "raro-rev/system/StandardOutput.h"
#include "raro-rev/text/WideText.h"

const char kModuleFileName[] = "Raro_REV.dll";

namespace {

// The system's words for the last Win32 error, on one line.
std::string SystemErrorText(DWORD code) {
  wchar_t* text = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = n > 0 ? Utf8FromWide(text, n) : "";
  if (text != nullptr) LocalFree(text);
  // Some texts have an insert for the file, which no one filled in.
  for (size_t at; (at = words.find("%1")) != std::string::npos;) words.replace(at, 2, "the file");
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                            words.back() == '.')) {
    words.pop_back();
  }
  return words.empty() ? "system error " + std::to_string(code) : words;
}

// A wide path for the system's W calls; empty when `path` is no UTF-8.
std::wstring WidePath(const std::string& path) {
  std::wstring wide;
  return WideFromUtf8(path, &wide) ? wide : std::wstring();
}

bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

bool IsValidUtf8(const std::string& text) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                             static_cast<int>(text.size()), nullptr, 0) > 0;
}

// A stream buffer that shows UTF-8 on a console: UTF-16 through WriteConsoleW, and a piece that
// is no UTF-8 as bytes, which the console reads in its own code page. Line by line, so that one
// character is never split between two writes. It writes to a handle of its own, a duplicate of
// the console's: the rebuild moves the C runtime's standard output (and closes its handle) while
// it captures what the library prints. When `failures` is set, a write the console refuses is
// noted there, and the stream fails.
class ConsoleBuffer : public PiecedOutput {
 public:
  ConsoleBuffer(HANDLE console, FILE* stream, bool note_failures)
      : PiecedOutput(4096, true, true),
        console_(console),
        stream_(stream),
        note_failures_(note_failures) {}
  ~ConsoleBuffer() override { sync(); }

 protected:
  bool Send(const std::string& piece) override {
    // What C stdio holds for the same console goes first.
    fflush(stream_);
    std::wstring wide;
    DWORD written = 0;
    if (IsValidUtf8(piece) && WideFromUtf8(piece, &wide)) {
      for (size_t at = 0; at < wide.size(); at += written) {
        DWORD chunk = static_cast<DWORD>(std::min<size_t>(wide.size() - at, 8192));
        if (!WriteConsoleW(console_, wide.data() + at, chunk, &written, nullptr) ||
            written == 0) {
          return Fail();
        }
      }
    } else {
      for (size_t at = 0; at < piece.size(); at += written) {
        if (!WriteFile(console_, piece.data() + at, static_cast<DWORD>(piece.size() - at),
                       &written, nullptr) ||
            written == 0) {
          return Fail();
        }
      }
    }
    return true;
  }

 private:
  bool Fail() {
    DWORD why = GetLastError();
    if (note_failures_) NoteStandardOutputFailureReason(SystemErrorText(why));
    return false;
  }

  HANDLE console_;
  FILE* stream_;
  bool note_failures_;
};

// Whether text for a pipe or file goes out as the bytes the command gave (KeepOutputBytes).
std::atomic<bool> g_output_as_bytes{false};

// `piece` (whole characters) in `code_page`: a line of UTF-8 turned into the code page (a
// character it lacks becomes its default character, '?'), a line of other bytes (GBK of --raw)
// as it is.
std::string InCodePage(const std::string& piece, UINT code_page) {
  bool ascii = std::all_of(piece.begin(), piece.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) return piece;
  std::string out;
  out.reserve(piece.size());
  std::wstring wide;
  size_t begin = 0;
  while (begin < piece.size()) {
    size_t end = piece.find('\n', begin);
    end = end == std::string::npos ? piece.size() : end + 1;
    std::string line = piece.substr(begin, end - begin);
    begin = end;
    if (!IsValidUtf8(line) || !WideFromUtf8(line, &wide) || wide.empty()) {
      out += line;
      continue;
    }
    int length = static_cast<int>(wide.size());
    int n = WideCharToMultiByte(code_page, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (n <= 0) {
      out += line;
      continue;
    }
    size_t at = out.size();
    out.resize(at + static_cast<size_t>(n));
    WideCharToMultiByte(code_page, 0, wide.data(), length, &out[at], n, nullptr, nullptr);
  }
  return out;
}

// A stream buffer for standard error redirected to a pipe or file while the process has a
// console (standard output has StandardOutputBuffer, below): the UTF-8 the tool writes goes out
// in the console's output code page, so that more, findstr and type show what the console would
// (a program reads a pipe in that code page), unless KeepOutputBytes asked for the bytes
// themselves. Whole characters go on to the C stream, which the C runtime's text mode gives CR LF
// line ends, as it does every other program's.
class CodePageBuffer : public PiecedOutput {
 public:
  CodePageBuffer(FILE* stream, UINT code_page, bool unbuffered)
      : PiecedOutput(64 * 1024, unbuffered, true), stream_(stream), code_page_(code_page) {}
  ~CodePageBuffer() override { sync(); }

 protected:
  bool Send(const std::string& piece) override {
    const std::string text = g_output_as_bytes.load() ? piece : InCodePage(piece, code_page_);
    fwrite(text.data(), 1, text.size(), stream_);
    return true;
  }
  bool Settled() override { return fflush(stream_) == 0 && !ferror(stream_); }

 private:
  FILE* stream_;
  UINT code_page_;
};

// The C runtime's errno for a failed write of Win32 `code`, where the two differ in meaning: the
// C runtime gives a pipe without a reader and a short write to a full disk as "Invalid argument".
// Other codes: EIO, with *reason the system's words.
int WriteErrno(DWORD code, std::string* reason) {
  switch (code) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE: return EPIPE;
    default:
      *reason = SystemErrorText(code);
      return EIO;
  }
}

// Writes all of `data` to the descriptor's handle with WriteFile, as the C runtime's text mode
// would when the descriptor is in it (each LF as CR LF). A short write is written on from where
// it stopped, so that the system names the reason (a full disk) in the next one. False with
// *code, the Win32 error, when a write failed or wrote nothing.
bool WriteWholeToDescriptor(int fd, const char* data, size_t size, DWORD* code) {
  HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (handle == INVALID_HANDLE_VALUE) {
    *code = ERROR_INVALID_HANDLE;
    return false;
  }
  // The mode is asked and put back: only the main thread, or the one reader of the library's
  // output, writes a descriptor.
  int mode = _setmode(fd, _O_BINARY);
  if (mode != -1) _setmode(fd, mode);
  std::string text;
  if (mode != -1 && (mode & _O_TEXT) != 0 && memchr(data, '\n', size) != nullptr) {
    text.reserve(size + size / 16);
    for (size_t i = 0; i < size; ++i) {
      if (data[i] == '\n') text.push_back('\r');
      text.push_back(data[i]);
    }
    data = text.data();
    size = text.size();
  }
  while (size > 0) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle, data, chunk, &written, nullptr)) {
      *code = GetLastError();
      return false;
    }
    if (written == 0) {
      *code = ERROR_DISK_FULL;
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// Standard output when it is a pipe or file (or a device such as NUL): 64 KiB at a time, in the
// console's output code page when the process has a console (unless KeepOutputBytes asked for
// the bytes themselves), written with WriteFile to the handle of descriptor 1, wherever that is
// then (the rebuild moves it while it captures the library's output). Not through the C stream:
// the C runtime's errno after a failed WriteFile does not say a full disk or a closed pipe. What
// the C stream holds (printf's lines) goes out first; the first failure is noted, with the
// system's reason, and the stream fails.
class StandardOutputBuffer : public PiecedOutput {
 public:
  explicit StandardOutputBuffer(UINT code_page)
      : PiecedOutput(64 * 1024, false, code_page != 0), code_page_(code_page) {}
  ~StandardOutputBuffer() override { sync(); }

 protected:
  bool Send(const std::string& piece) override {
    const std::string text =
        code_page_ != 0 && !g_output_as_bytes.load() ? InCodePage(piece, code_page_) : piece;
    fflush(stdout);
    DWORD code = 0;
    if (WriteWholeToDescriptor(1, text.data(), text.size(), &code)) return true;
    std::string reason;
    int error_number = WriteErrno(code, &reason);
    if (reason.empty()) {
      NoteStandardOutputFailure(error_number);
    } else {
      NoteStandardOutputFailureReason(reason);
    }
    return false;
  }

 private:
  UINT code_page_;  // 0: the bytes as they are
};

// A duplicate of the standard handle `which`, which no move of the C runtime's descriptors
// closes; the handle itself when it cannot be duplicated.
HANDLE OwnHandle(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  HANDLE own = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return handle;
  }
  return own;
}

}  // namespace

std::string ExecutableFolder() {
  std::wstring self(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, &self[0], static_cast<DWORD>(self.size()));
    if (n == 0) return "";
    if (n < self.size()) {
      self.resize(n);
      break;
    }
    if (self.size() >= 32768) return "";
    self.resize(self.size() * 2);
  }
  size_t slash = self.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return "";
  return Utf8FromWide(self.data(), slash);
}

void* LoadModuleExport(const std::string& path, const char* name, std::string* error) {
  // A name without a separator would be looked up on the DLL search path; the user means a file.
  std::string file = path.find_first_of("\\/:") == std::string::npos ? ".\\" + path : path;
  // LoadLibrary wants backslashes.
  std::replace(file.begin(), file.end(), '/', '\\');
  std::string ansi;
  // The A call, as hosts load the module; a folder that the ANSI code page cannot name still
  // loads through the W call.
  HMODULE module = ToAnsiBytes(file, &ansi) ? LoadLibraryA(ansi.c_str())
                                            : LoadLibraryW(WidePath(file).c_str());
  if (module == nullptr) {
    *error = "cannot load the module '" + path + "': " + SystemErrorText(GetLastError());
    return nullptr;
  }
  FARPROC symbol = GetProcAddress(module, name);
  if (symbol == nullptr) {
    *error = "the module '" + path + "' does not export " + name;
    return nullptr;
  }
  return reinterpret_cast<void*>(symbol);
}

bool IsTerminal(int stream) {
  return IsConsole(GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE));
}

namespace {

// The information of the existing file or folder `path`, a link followed. No access is asked:
// only the information is read, whatever else holds the file.
bool FileInformation(const std::string& path, BY_HANDLE_FILE_INFORMATION* info) {
  HANDLE file = CreateFileW(WidePath(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  BOOL ok = GetFileInformationByHandle(file, info);
  CloseHandle(file);
  return ok != FALSE;
}

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info) {
  FileIdentity id;
  id.volume = info.dwVolumeSerialNumber;
  id.file = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  return id;
}

// The folder that holds the file or folder `path` by its final name (links, junctions, letter
// case and short names resolved), in the system's long form ("\\?\C:\...", "\\?\UNC\..."),
// with a trailing separator; empty when the system cannot tell.
std::wstring FinalFolderOf(const std::string& path) {
  HANDLE file = CreateFileW(WidePath(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return L"";
  std::wstring name(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(file, &name[0], static_cast<DWORD>(name.size()),
                                      FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n >= name.size()) {
    name.resize(n + 1);
    n = GetFinalPathNameByHandleW(file, &name[0], static_cast<DWORD>(name.size()),
                                  FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  }
  CloseHandle(file);
  if (n == 0 || n >= name.size()) return L"";
  name.resize(n);
  while (!name.empty() && (name.back() == L'\\' || name.back() == L'/')) name.pop_back();
  size_t slash = name.find_last_of(L"\\/");
  // A volume's root holds its own lock files.
  return slash == std::wstring::npos ? L"" : name.substr(0, slash + 1);
}

// Holds the lock file `lock_path` open with no sharing: a second open of it fails while this
// handle lives. The file goes with the last handle, so a process that dies leaves nothing; while
// it is being deleted it cannot be opened: then try again. A lock that is held is tried for a
// moment before it counts as held: a command that has just ended may still hold it until its
// handles are closed, and the file index of a file it removed may already name a new file.
LockResult HoldLockFile(const std::wstring& lock_path, const std::string& path, FileLock* lock,
                        std::string* error) {
  const std::string lock_name = Utf8FromWide(lock_path.data(), lock_path.size());
  int held_tries = 0;
  for (int attempt = 0; attempt < 50; ++attempt) {
    HANDLE file = CreateFileW(lock_path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                              OPEN_ALWAYS,
                              FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      lock->handle = reinterpret_cast<intptr_t>(file);
      lock->lock_file.clear();  // removed by the system when closed
      return LockResult::kLocked;
    }
    DWORD why = GetLastError();
    if (why == ERROR_SHARING_VIOLATION || why == ERROR_LOCK_VIOLATION) {
      if (++held_tries > 10) return LockResult::kHeldElsewhere;
      Sleep(20);
      continue;
    }
    if (why != ERROR_ACCESS_DENIED) {
      *error = "cannot lock '" + path + "' (its lock file '" + lock_name + "'): " +
               SystemErrorText(why);
      return LockResult::kFailed;
    }
    Sleep(20);
  }
  *error = "cannot lock '" + path + "': its lock file '" + lock_name + "' cannot be opened";
  return LockResult::kFailed;
}

}  // namespace

bool GetFileIdentity(const std::string& path, FileIdentity* id) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!FileInformation(path, &info)) return false;
  *id = IdentityOf(info);
  return true;
}

bool GetFileStamp(const std::string& path, FileStamp* stamp) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!FileInformation(path, &info)) return false;
  stamp->id = IdentityOf(info);
  stamp->size = static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow;
  stamp->modified = static_cast<int64_t>(static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime)
                                             << 32 |
                                         info.ftLastWriteTime.dwLowDateTime);
  return true;
}

LockResult TryLockFile(const std::string& path, FileLock* lock, std::string* error) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!FileInformation(path, &info)) {
    *error = "cannot lock '" + path + "': " + SystemErrorText(GetLastError());
    return LockResult::kFailed;
  }
  std::wstring folder = FinalFolderOf(path);
  if (folder.empty()) {
    *error = "cannot lock '" + path + "': the system does not tell which folder holds it";
    return LockResult::kFailed;
  }
  FileIdentity id = IdentityOf(info);
  // .raro-rev-lock-VVVVVVVV-FFFFFFFFFFFFFFFF: the volume serial number and the file index in hex.
  auto hex = [](uint64_t value, int digits) {
    std::wstring text(static_cast<size_t>(digits), L'0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[i] = L"0123456789ABCDEF"[value & 15];
    return text;
  };
  LockResult result = HoldLockFile(
      folder + L".raro-rev-lock-" + hex(id.volume, 8) + L"-" + hex(id.file, 16), path, lock, error);
  if (result == LockResult::kLocked) lock->id = id;
  return result;
}

LockResult TryLockName(const std::string& path, const std::string& lock_file, FileLock* lock,
                       std::string* error) {
  std::wstring wide = WidePath(lock_file);
  if (wide.empty()) {
    *error = "cannot lock '" + path + "': its name is no UTF-8";
    return LockResult::kFailed;
  }
  LockResult result = HoldLockFile(wide, path, lock, error);
  if (result == LockResult::kLocked) {
    BY_HANDLE_FILE_INFORMATION info;
    HANDLE file = reinterpret_cast<HANDLE>(lock->handle);
    lock->id = GetFileInformationByHandle(file, &info) ? IdentityOf(info) : FileIdentity();
  }
  return result;
}

void ReleaseFileLock(FileLock* lock) {
  if (lock->handle == -1) return;
  CloseHandle(reinterpret_cast<HANDLE>(lock->handle));  // deletes the lock file
  lock->handle = -1;
  lock->lock_file.clear();
}

bool ReadableFileSizesIn(const std::string&, const std::vector<std::string>&,
                         std::vector<int64_t>*) {
  return false;
}

bool ListFolder(const std::string& path, std::vector<std::string>* names, std::string* error) {
  std::string pattern = path;
  if (pattern.empty() || (pattern.back() != '\\' && pattern.back() != '/')) pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(WidePath(pattern).c_str(), &found);
  names->clear();
  if (search == INVALID_HANDLE_VALUE) {
    DWORD why = GetLastError();
    if (why == ERROR_FILE_NOT_FOUND) return true;  // a folder without even "." and ".."
    *error = "cannot read the folder '" + path + "': " + SystemErrorText(why);
    return false;
  }
  do {
    if (wcscmp(found.cFileName, L".") == 0 || wcscmp(found.cFileName, L"..") == 0) continue;
    names->push_back(Utf8FromWide(found.cFileName, wcslen(found.cFileName)));
  } while (FindNextFileW(search, &found));
  DWORD why = GetLastError();
  FindClose(search);
  if (why != ERROR_NO_MORE_FILES) {
    *error = "cannot read the folder '" + path + "': " + SystemErrorText(why);
    return false;
  }
  return true;
}

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) args.push_back(Utf8FromWide(wide[i], wcslen(wide[i])));
  LocalFree(wide);
  return args;
}

void SetUpTextOutput() {
  // Each buffer lives as long as the process; the streams use it to the end.
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  // 0 when the process has no console: then a pipe or file takes UTF-8.
  UINT code_page = GetConsoleOutputCP();
  bool convert = code_page != 0 && code_page != CP_UTF8;
  if (IsConsole(out)) {
    std::cout.rdbuf(new ConsoleBuffer(OwnHandle(STD_OUTPUT_HANDLE), stdout, true));
  } else {
    // Whatever the handle is: the C runtime leaves a character device such as NUL unbuffered,
    // one write a character.
    setvbuf(stdout, nullptr, _IOFBF, 64 * 1024);
    std::cout.rdbuf(new StandardOutputBuffer(convert ? code_page : 0));
  }
  // Every writer of standard error flushes after its line (std::cerr is unit-buffered, the
  // progress display flushes each report): buffered, a line goes out in one write, and one that
  // another thread writes meanwhile on standard output (an entry number) never lands inside it.
  setvbuf(stderr, nullptr, _IOFBF, 4096);
  if (IsConsole(err)) {
    std::cerr.rdbuf(new ConsoleBuffer(OwnHandle(STD_ERROR_HANDLE), stderr, false));
    // The progress bar clears its line with an escape sequence, which a console of Windows 10
    // and later understands once asked; an older one ignores the request.
    DWORD mode = 0;
    if (GetConsoleMode(err, &mode)) {
      SetConsoleMode(err, mode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  } else if (convert) {
    std::cerr.rdbuf(new CodePageBuffer(stderr, code_page, true));
  }
}

void KeepOutputBytes() {
  std::cout.flush();
  g_output_as_bytes = true;
}

void OpenFilesInBinaryMode() { _fmode = _O_BINARY; }

bool ToAnsiBytes(const std::string& text, std::string* bytes) {
  std::wstring wide;
  bytes->clear();
  if (!WideFromUtf8(text, &wide)) return false;
  if (wide.empty()) return true;
  int length = static_cast<int>(wide.size());
  BOOL defaulted = FALSE;
  // Without best fit, a character the code page lacks is never written as a look-alike (an "a"
  // for an "ä"), which would name another file.
  int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0,
                              nullptr, &defaulted);
  if (n <= 0 || defaulted) return false;
  bytes->resize(static_cast<size_t>(n));
  n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, &(*bytes)[0], n,
                          nullptr, &defaulted);
  return n == static_cast<int>(bytes->size()) && !defaulted;
}

std::string AnsiCodePageName() { return "code page " + std::to_string(GetACP()); }

std::string AsOpenedByLibrary(std::string name) { return name; }

bool MakePipe(int ends[2]) { return _pipe(ends, 65536, _O_BINARY | _O_NOINHERIT) == 0; }

int OpenNullDevice() { return _open("NUL", _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

int OpenScratchDescriptor() { return -1; }

int OpenScratchFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  DWORD n = GetTempPathW(MAX_PATH, folder);
  if (n == 0 || n > MAX_PATH || GetTempFileNameW(folder, L"rr", 0, name) == 0) {
    errno = ENOENT;
    return -1;
  }
  // Deleted with its last descriptor; kept in the cache rather than written out, if it can be.
  int fd = _wopen(name, _O_RDWR | _O_BINARY | _O_NOINHERIT | _O_TEMPORARY | _O_SHORT_LIVED);
  if (fd < 0) DeleteFileW(name);
  return fd;
}

bool RewindDescriptor(int fd) { return _lseeki64(fd, 0, SEEK_SET) == 0; }

int DuplicateDescriptor(int fd) { return _dup(fd); }

int ReplaceDescriptor(int from, int to) { return _dup2(from, to); }

long ReadDescriptor(int fd, char* buffer, size_t size) {
  unsigned int n = size > INT_MAX ? INT_MAX : static_cast<unsigned int>(size);
  return _read(fd, buffer, n);
}

bool WriteDescriptor(int fd, const char* data, size_t size) {
  DWORD code = 0;
  if (WriteWholeToDescriptor(fd, data, size, &code)) return true;
  std::string reason;
  errno = WriteErrno(code, &reason);
  return false;
}

void CloseDescriptor(int fd) { _close(fd); }

void UseBinaryMode(int fd) { _setmode(fd, _O_BINARY); }

std::string LastErrorText() { return strerror(errno); }

bool NamesDevice(const std::string& path) {
  std::wstring wide = WidePath(path);
  if (wide.empty()) return false;
  // The system spells a device's full name in its device namespace.
  wchar_t full[MAX_PATH];
  DWORD n = GetFullPathNameW(wide.c_str(), MAX_PATH, full, nullptr);
  return n > 0 && n < MAX_PATH && wcsncmp(full, L"\\\\.\\", 4) == 0;
}

bool IsLinkName(const std::string& path) {
  std::wstring wide = WidePath(path);
  if (wide.empty()) return false;
  DWORD attributes = GetFileAttributesW(wide.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

bool FileNamesEqual(const std::string& a, const std::string& b) {
  std::wstring wide_a = WidePath(a), wide_b = WidePath(b);
  if (wide_a.empty() || wide_b.empty()) return a == b;
  return SameWidePathName(wide_a.data(), static_cast<int>(wide_a.size()), wide_b.data(),
                          static_cast<int>(wide_b.size()));
}

bool CreateNewFile(const std::string& path, std::string* error) {
  HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *error = "cannot create '" + path + "': " + SystemErrorText(GetLastError());
    return false;
  }
  CloseHandle(file);
  return true;
}

// Asked directly, not through std::filesystem::space: libstdc++'s reads a free space of 0 as
// unknown (the largest value), so a full disk would look empty, and it asks the folder's parent.
bool FreeBytesIn(const std::string& folder, uint64_t* available) {
  ULARGE_INTEGER for_caller, total, free_bytes;
  if (!GetDiskFreeSpaceExW(WidePath(folder).c_str(), &for_caller, &total, &free_bytes)) {
    return false;
  }
  *available = for_caller.QuadPart;
  return true;
}
