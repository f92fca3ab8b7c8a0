// The services of the operating system that the library needs beside its files: the console's
// pause, hints for large blocks of memory, the fault-in of new blocks beside the caller's thread
// and the file system's rule for letter case in names.
//
// Plain C++ types only, so that a caller gets them without the Win32 names; each platform's
// sources (console_win32.cpp, paths_win32.cpp and fault_in_win32.cpp, or win32_posix.cpp)
// implement them.
#pragma once

#include <cstddef>

// True when two absolute paths (GetFullPathNameA's) name the same place by the file system's
// rule for letter case: any case on Windows, the exact bytes on POSIX.
bool SamePathName(const char* a, const char* b);

#ifdef _WIN32
// The same rule for names already in UTF-16 (`a_length` and `b_length` units, or -1 up to a NUL),
// for callers whose names are not in the ANSI code page.
bool SameWidePathName(const wchar_t* a, int a_length, const wchar_t* b, int b_length);
#endif

// The console's "PAUSE": prints the prompt and waits for one key (on POSIX: one byte of standard
// input; at end of input it returns at once).
void ConsolePause();

// Tells the OS that the block at `block` (`size` bytes) is about to be filled in one sweep and
// read as a whole, so that it may back it with large pages. Changes nothing the program sees.
void AdviseLargeBlock(void* block, size_t size);

// Fault-in of new blocks on a thread of its own (FaultInBeside).
struct PageFaultIn;

// Starts a thread that asks the OS for the pages of the blocks [block, block + size) ahead of a
// caller that fills them from the front, each at the same pace (a block of twice the size, twice
// as fast), so that the OS zeroes those fresh pages beside the filling instead of inside its
// writes. Changes nothing the program sees: the thread writes nothing, and pages already there
// are left as they are. Null where there is nothing to gain or no such thread (small blocks, no
// thread to be had, a system that cannot fault pages in without writing them, Windows).
PageFaultIn* FaultInBeside(void* const blocks[], const size_t sizes[], size_t count);
// Stops the thread of FaultInBeside, if any, where it has got to, and waits for it to end.
void EndFaultIn(PageFaultIn* fault_in);
