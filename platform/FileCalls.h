// The file calls of the library, through one table.
//
// fileio/ makes every Win32 file call through `g_file_calls`; nothing else in the library calls
// them. A test may swap an entry for a wrapper of its own to make the Nth open, read or write
// fail or come up short, and must put the entry back (RestoreFileCalls) before it ends. The
// table is not exported from the module: only the static library's users can reach it.
#pragma once

#include "platform/Win32.h"

struct FileCalls {
  decltype(&::CreateFileA) create_file;
  decltype(&::GetFileSizeEx) get_file_size_ex;
  decltype(&::SetFilePointer) set_file_pointer;
  decltype(&::ReadFile) read_file;
  decltype(&::WriteFile) write_file;
  decltype(&::SetFileAttributesA) set_file_attributes;
  decltype(&::CloseHandle) close_handle;
  decltype(&::CreateDirectoryA) create_directory;
  decltype(&::GetFileInformationByHandle) get_file_information;
  decltype(&::GetFullPathNameA) get_full_path_name;
  decltype(&::GetCurrentDirectoryA) get_current_directory;
};

// The calls in use. Constant-initialised: nothing runs when the module loads.
extern FileCalls g_file_calls;

// Puts every entry back to the platform's own call.
void RestoreFileCalls();
