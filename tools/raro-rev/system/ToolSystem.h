// What the tool asks of the operating system beyond standard C++, in one place: this header, and
// one implementation a platform (tool_system_posix.cpp, tool_system_win32.cpp). The commands call
// these and never test which system they run on.
//
// Text inside the tool is UTF-8 on Windows (arguments, paths, output); elsewhere it is the bytes
// the system gives. Every path taken here is in that form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The module's file name on this platform ("Raro_REV.so"; "Raro_REV.dll" on Windows).
extern const char kModuleFileName[];

// The folder that holds the running executable, without a trailing separator; empty when the
// system cannot tell.
std::string ExecutableFolder();

// Loads the module at `path` and finds the export `name` in it. The address, or null with
// *error (one line naming the file) when the module cannot be loaded or lacks the export. The
// module stays loaded for the life of the process.
void* LoadModuleExport(const std::string& path, const char* name, std::string* error);

// True when standard output (stream 1) or standard error (stream 2) is a terminal or console.
bool IsTerminal(int stream);

// What tells two names of one file apart from two files: the volume (device) and the file's
// number on it.
struct FileIdentity {
  uint64_t volume = 0;
  uint64_t file = 0;
};
inline bool operator==(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.file == b.file;
}

// The identity of the existing file or folder `path` (a link followed); false when it is missing
// or cannot be asked.
bool GetFileIdentity(const std::string& path, FileIdentity* id);

// What a file was when a command looked at it: which file, how many bytes, when last written.
// A file replaced by a rename has another identity, one written in place another size or time.
struct FileStamp {
  FileIdentity id;
  uint64_t size = 0;
  int64_t modified = 0;  // in the system's own units
};
inline bool operator==(const FileStamp& a, const FileStamp& b) {
  return a.id == b.id && a.size == b.size && a.modified == b.modified;
}
inline bool operator!=(const FileStamp& a, const FileStamp& b) { return !(a == b); }

// The stamp of the existing file or folder `path` (a link followed); false when it is missing or
// cannot be asked.
bool GetFileStamp(const std::string& path, FileStamp* stamp);

// An exclusive lock of one file or folder by its identity, so that every name of it (a hard
// link, a symlink, another spelling, a bind mount) meets the same lock, whoever runs the command
// that holds it: the lock lives on the file system, where every user and every machine that
// shares the folder meets it. Held until ReleaseFileLock or the end of the process: a process
// that dies holds nothing. Taking it replaces no name among the user's files, and the file stays
// free for the library's own opens and for the rename that replaces it.
//
// On POSIX it is a flock of the file itself, opened for reading. On Windows a handle held on the
// file would stop both (the library opens a file it reads with no write sharing and one it
// writes with no read sharing, and no file held open can be replaced by a rename), so the lock
// is a lock file of the tool's own in the file's folder (its final name, links and other
// spellings resolved), named after the volume serial number and the file index
// (".raro-rev-lock-VVVVVVVV-FFFFFFFFFFFFFFFF", hidden), held open with no sharing, and gone
// when it is closed. (Two hard links of one file in two folders meet there only if the
// system gives both the same folder: on Windows they do not.)
struct FileLock {
  intptr_t handle = -1;
  FileIdentity id;        // of the file or folder locked; of the lock file for a name
  std::string lock_file;  // a lock file that the release removes (POSIX name locks), or empty
};
enum class LockResult { kLocked, kHeldElsewhere, kFailed };

// Takes the lock of the existing regular file or folder `path` without waiting. kLocked with
// *lock set (lock->id is what was locked: the caller compares it with what the name leads to
// now, as the name may have been given to another file meanwhile); kHeldElsewhere when another
// process, or another lock of this one, holds it; kFailed with *error (one line naming `path`)
// when it is missing, not a regular file or folder, or cannot be locked.
LockResult TryLockFile(const std::string& path, FileLock* lock, std::string* error);

// Takes the lock of the name `path` where no file is yet (a new output that takes its name by a
// rename), without waiting, by the lock file `lock_file` beside it (NameLockFile), made when
// missing: on POSIX a flock of it, on Windows a handle held with no sharing that removes it when
// closed. Other names of the folder stay free. A POSIX lock file is removed by ReleaseFileLock;
// one that a killed run left blocks nothing and goes with the next lock of the name. Results as
// for TryLockFile.
LockResult TryLockName(const std::string& path, const std::string& lock_file, FileLock* lock,
                       std::string* error);

// Drops the lock. Does nothing for a lock that is not held.
void ReleaseFileLock(FileLock* lock);

// The names of the entries of folder `path` (no "." or ".."), in no particular order; false
// (with *error) when it cannot be read.
bool ListFolder(const std::string& path, std::vector<std::string>* names, std::string* error);

// For each of `names`, entries of `folder`: its size when it is a regular file (after links) that
// this process may read, else -1. Each is looked up from the folder's open handle, one status call
// and one access check a name. False where the system has no such calls (Windows), and the
// caller asks by whole name instead.
bool ReadableFileSizesIn(const std::string& folder, const std::vector<std::string>& names,
                         std::vector<int64_t>* sizes);

// True when `path` names a device rather than a file: on Windows a reserved name (NUL, CON,
// COM1, ... in any folder, with any extension), which no status call reports as existing;
// never elsewhere, where a device is a file of its own type.
bool NamesDevice(const std::string& path);

// True when `path` itself is a symbolic link (on Windows any reparse point: a link or a junction),
// whether or not what it leads to exists; nothing is followed or opened.
bool IsLinkName(const std::string& path);

// True when `a` and `b`, two names of entries in one folder, name the same entry on this system:
// byte for byte here; Windows ignores letter case.
bool FileNamesEqual(const std::string& a, const std::string& b);

// Creates the file `path` empty, only if nothing of that name exists yet. False (with *error,
// nothing created) when the name is taken or the file cannot be made.
bool CreateNewFile(const std::string& path, std::string* error);

// The bytes this user may still write on the volume that holds the folder `folder` (a folder
// that is a mount point asked as its own volume), in *available; 0 on a full disk. False when
// the system cannot tell.
bool FreeBytesIn(const std::string& folder, uint64_t* available);

// --- text at the edges of the process -----------------------------------------------------------

// The command line, the program's name first: on Windows read from its UTF-16 form and turned
// into UTF-8; elsewhere `argv` as it came.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Sets up standard output and standard error for UTF-8 text; call before anything is printed.
// On a Windows console, std::cout and std::cerr then write UTF-16 (WriteConsoleW) to handles of
// their own, which the library's capture of standard output leaves alone, and a piece that is no
// UTF-8 (GBK bytes of --raw) goes out as bytes for the console's code page; a write the console
// refuses fails standard output (StandardOutputWritten). Redirected to a pipe or file while the
// process has a console, std::cout and std::cerr write in the console's output code page
// (GetConsoleOutputCP: 936 on a Chinese Windows, UTF-8 after "chcp 65001"), lines that are no
// UTF-8 as they are; with no console, UTF-8. Standard output is buffered whatever it is (the C
// runtime would write to a device such as NUL a character at a time). On other systems bytes go
// out as they are.
void SetUpTextOutput();

// From here on, text for a pipe or file goes out as the bytes the command gives, whatever the
// console's code page: JSON, which is UTF-8, and the GBK bytes of --raw. Flushes std::cout
// first. Nothing changes on a console or on other systems.
void KeepOutputBytes();

// Has the C runtime open files in binary mode when a library's fopen gives no "b" (libgettextpo
// reads PO files with "r"): on Windows text mode would drop the CR of every CR LF, which a POSIX
// read keeps, and stop at a Ctrl-Z; elsewhere there is no text mode. Call before any such open.
void OpenFilesInBinaryMode();

// `text` as the bytes the system's narrow ("A") calls take: on Windows in the ANSI code page
// (no best-fit substitutes); elsewhere unchanged, as names there are bytes. False when the code
// page cannot hold every character of `text`, or `text` is no UTF-8 (*bytes is then unspecified).
bool ToAnsiBytes(const std::string& text, std::string* bytes);

// The code page ToAnsiBytes writes, for messages ("code page 936"); "bytes as given" elsewhere.
std::string AnsiCodePageName();

// A name that the library composed with '\' separators, spelled as the library opens it here:
// unchanged on Windows; every '\' a '/' elsewhere, as its POSIX build reads it.
std::string AsOpenedByLibrary(std::string name);

// --- the C runtime's descriptors, which the tool shares with the module ---------------------------

// A pipe: ends[0] reads, ends[1] writes; neither is passed on to programs the process starts.
// False when the system has none to give.
bool MakePipe(int ends[2]);

// The null device opened for reading; -1 when it cannot be opened.
int OpenNullDevice();

// dup and dup2 of the C runtime: the new descriptor, or -1.
int DuplicateDescriptor(int fd);
int ReplaceDescriptor(int from, int to);

// Up to `size` bytes from `fd`: the count read, 0 at the end, -1 on an error (interruptions
// retried).
long ReadDescriptor(int fd, char* buffer, size_t size);

// All of `data` to `fd`; false when the descriptor stops taking bytes.
bool WriteDescriptor(int fd, const char* data, size_t size);

void CloseDescriptor(int fd);

// A file of the process's own, in memory where the system has such files, that is gone when
// closed: a descriptor for bytes written now and read back later; -1 where none can be had (on
// Windows none is made: a pipe serves there).
int OpenScratchDescriptor();

// A file of the process's own in the system's temporary folder, gone when closed, for where
// OpenScratchDescriptor gives none and a pipe will not do (no thread to read it); -1 (errno set)
// when none can be made.
int OpenScratchFile();

// Moves `fd` back to its first byte; false when it cannot seek.
bool RewindDescriptor(int fd);

// Has reads and writes of `fd` pass bytes unchanged: on Windows the C runtime's text mode would
// turn CR LF into LF and stop at a Ctrl-Z; elsewhere there is nothing to change.
void UseBinaryMode(int fd);

// The descriptor number of standard input and standard output.
constexpr int kStdinDescriptor = 0;
constexpr int kStdoutDescriptor = 1;

// The last system error of the C runtime as one phrase (strerror).
std::string LastErrorText();
