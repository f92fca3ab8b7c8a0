// The module's one export: rebuilds the CHS resource pack.
//
// A host loads the module (Raro_REV.dll, Raro_REV.so) by name and finds `_0195_Compress_CHS_02`.
// On 32-bit Windows the function is cdecl (the caller cleans up) and the callback stdcall (the
// callee cleans up); elsewhere those conventions do not exist and the macros are empty.
#pragma once

#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define RARO_CDECL __cdecl
#define RARO_STDCALL __stdcall
#else
#define RARO_CDECL
#define RARO_STDCALL
#endif

#if defined(_WIN32)
#define RARO_EXPORT  // exported through Raro_REV.def, undecorated
#else
#define RARO_EXPORT __attribute__((visibility("default")))
#endif

// Progress: called with (i, entry_count) after entry i, and with (entry_count, entry_count) once
// the rebuild has finished. Its result, if any, is ignored.
typedef void(RARO_STDCALL* ProgressCallback)(int32_t done, int32_t total);

extern "C" {

// Rebuilds a pack. For entry i of `index_in`, reads "root\CHS\prefix-%08Xh" (a compressed
// resource: unpacked size not 0) or "root\CHS\prefix-%08Xh-un" (a raw one), writes it (LZO1X-1
// compressed, or as it is) into `data_out` at a running offset that starts at the size of
// `base_data`, and rewrites the entry's record; entries without a replacement file (none that
// opens) keep their record, while one that opens but cannot be read in full stops the rebuild as
// a failed write does; an empty replacement becomes an empty resource (no bytes, unpacked size
// 0, flag bits kept). Then writes the rewritten index to `index_out` (replacing it). Prints each
// entry number to standard output, and calls `progress` (may be null).
//
// A refused or failed rebuild prints one GBK message and makes no final (count, count) callback.
// One that stops before the new index is written leaves an earlier `index_out` whole; a failed
// write of the index itself can leave it cut short. No exception leaves the function: running
// out of memory is one of those failures. Two rebuilds must not run at once in one process
// (the compressor's work memory is one table of the module).
RARO_EXPORT void RARO_CDECL _0195_Compress_CHS_02(const char* index_in, const char* base_data,
                                                  const char* prefix, const char* root,
                                                  const char* index_out, const char* data_out,
                                                  ProgressCallback progress);

}  // extern "C"
