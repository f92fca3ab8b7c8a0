// The slice of the Win32 API that the library is written against.
//
// On Windows this is the real <windows.h>. Everywhere else it declares the same names with the
// same meaning and implements them over POSIX (win32_posix.cpp), so that fileio/ is one code
// base. Only this folder knows which operating system it runs on; pack/ and dict/ reach it
// through fileio/ and System.h (the clock of the text format's header aside).
#pragma once

#include <cstddef>

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#else  // POSIX

#include <cstdint>

typedef int BOOL;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef void* HANDLE;
typedef const char* LPCSTR;
typedef char* LPSTR;

struct OVERLAPPED;
typedef OVERLAPPED* LPOVERLAPPED;
typedef void* LPSECURITY_ATTRIBUTES;

#define WINAPI

#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u
#define FILE_SHARE_DELETE 0x00000004u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_READONLY 0x00000001u
#define FILE_ATTRIBUTE_NORMAL 0x00000080u
#define FILE_FLAG_BACKUP_SEMANTICS 0x02000000u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

#define MAX_PATH 260

struct SYSTEMTIME {
  WORD wYear;
  WORD wMonth;
  WORD wDayOfWeek;
  WORD wDay;
  WORD wHour;
  WORD wMinute;
  WORD wSecond;
  WORD wMilliseconds;
};

// Only the whole 64-bit value is used here.
struct LARGE_INTEGER {
  int64_t QuadPart;
};

// What GetFileInformationByHandle tells; only the fields that name a file are filled in (from
// the device and inode numbers).
struct BY_HANDLE_FILE_INFORMATION {
  DWORD dwVolumeSerialNumber;
  DWORD nFileIndexHigh;
  DWORD nFileIndexLow;
};

// Paths may use '\' or '/'; backslashes become slashes before they reach the OS.
// Share modes are not emulated: POSIX has no mandatory locks, so `share` is accepted and ignored.
// Only regular files open (as on Windows, never a folder; here also never a FIFO, socket or
// device, which could block or read as endless data), and an open never waits. Access 0 opens
// a handle that only GetFileInformationByHandle may use, and it opens folders too.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD flags, HANDLE template_file);
BOOL GetFileSizeEx(HANDLE file, LARGE_INTEGER* size);
// Returns the new low 32 bits of the position, or INVALID_SET_FILE_POINTER.
DWORD SetFilePointer(HANDLE file, LONG distance, LONG* distance_high, DWORD method);
BOOL ReadFile(HANDLE file, void* buffer, DWORD length, DWORD* read, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, const void* data, DWORD length, DWORD* written,
               LPOVERLAPPED overlapped);
// FILE_ATTRIBUTE_NORMAL clears the read-only mark (the owner gets write permission).
BOOL SetFileAttributesA(LPCSTR path, DWORD attributes);
BOOL CloseHandle(HANDLE handle);
BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES security);
BOOL GetFileInformationByHandle(HANDLE file, BY_HANDLE_FILE_INFORMATION* information);
// The absolute form of `name` (joined to the current directory unless it starts with '/' or
// '\\', with "." and ".." folded and every separator a '/'). Its length, or the size needed (NUL
// included) when `size` is too small, or 0 on failure. `file_part` may be null.
DWORD GetFullPathNameA(LPCSTR name, DWORD size, LPSTR buffer, LPSTR* file_part);
// Writes the directory as the OS spells it; returns its length, or the size needed (NUL
// included) when the buffer is too small, or 0 on failure.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
void GetSystemTime(SYSTEMTIME* time);

#endif  // _WIN32
