/*
 * One constant table both initialises the live one and restores it whole.
 */
#include "platform/FileCalls.h"

namespace {

// Filled by position: the order must match the fields of FileCalls.
constexpr FileCalls kPlatformCalls = {
    ::CreateFileA,
    ::GetFileSizeEx,
    ::SetFilePointer,
    ::ReadFile,
    ::WriteFile,
    ::SetFileAttributesA,
    ::CloseHandle,
    ::CreateDirectoryA,
    ::GetFileInformationByHandle,
    ::GetFullPathNameA,
    ::GetCurrentDirectoryA,
};

}  // namespace

FileCalls g_file_calls = kPlatformCalls;

void RestoreFileCalls() { g_file_calls = kPlatformCalls; }
