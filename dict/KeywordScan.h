// The text format's keyword searches, made by one forward pass each over the text instead of one
// C-library substring search a keyword, so that a load runs at the speed of memory whichever
// strstr the C library has (glibc picks one by processor; msvcrt has a plain one).
//
// Every keyword of the format holds "durmo_res_" (the block marker two bytes into it). A search
// looks, 64 bytes at a time from its start point, for the places where a 'd' stands nine bytes
// before a '_', and compares the keyword sought only there: it finds the first occurrence of the
// keyword at or after its start, within the text (up to its first NUL). That is what a chain of
// strstr calls from the same start points gives, because the parse's start points only move
// forward and every NUL it writes lies behind the next start point.
//
// Three kernels do the 64-byte windows: AVX2 and SSE2 on the x86 processors that have them (every
// x86-64 processor has SSE2), and a portable one for everything else. All give the same results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raro_rev/VPHStringDict.h"

enum class ScanKernel : uint8_t { kPortable, kSse2, kAvx2 };

// The fastest kernel that this processor runs.
ScanKernel FastestScanKernel();
// Whether `kernel` runs on this processor (kPortable always does).
bool ScanKernelRuns(ScanKernel kernel);
// "AVX2", "SSE2" or "portable".
const char* ScanKernelName(ScanKernel kernel);

// A text as the counting pass finds it.
struct TextExtent {
  size_t length;   // bytes in front of its first NUL (or `limit`, when no NUL comes first)
  size_t markers;  // block markers "\r\ndurmo_res_No." that lie wholly in those bytes
};

// Measures the text at `text`, which ends at its first NUL or after `limit` bytes, whichever
// comes first. Either text[0, limit) is readable, and no byte at or beyond `limit` is read (bytes
// behind the NUL may be); or `limit` is SIZE_MAX, for a NUL-terminated string of unknown length,
// and no byte behind its NUL is read, wherever its allocation ends. `kernel` must run here.
TextExtent MeasureText(const char* text, size_t limit, ScanKernel kernel);

// What to copy into the text while cutting it: `source` holds the first `size` bytes of the text;
// they are copied `chunk` bytes at a time (0: 64 KiB) ahead of the searches where they need
// them, and a few lines with each block cut. Null `source`: the text is in place already. With
// `past_cache`, the vector kernels store whole lines past the cache: right for a block the
// process has written before, whose lines would first be read from memory; a block of fresh
// pages, which the system has just zeroed through the cache, takes ordinary stores. The copy is
// made on the caller's thread: made on a thread of its own while the searches followed it, it
// paid in one case only (a 100 MB text into a new dictionary, in the Windows build) and cost up
// to 1.75 times the load's time in others (bench/RESULTS.md, 2.6.1).
struct TextCopy {
  const char* source;
  size_t size;
  size_t chunk;
  bool past_cache = false;
};

// Cuts the blocks of text[0, length) into table[0 .. slots), as the format's reader does: for
// each block marker found from the search position, the first ENG start keyword from the marker,
// the first ENG end keyword from that, then CHI and Remark00 the same way, each search beginning
// one byte into the last end keyword found; each section's text is cut in place with a NUL (its
// last two bytes, the writer's CR LF, dropped; a section shorter than two bytes is empty), and
// the entry points at it. Stops after `slots` blocks or when no marker follows.
//
// text[0, readable) must be readable, with readable >= length; text[length] must not be read as
// text (it is the NUL, or the end). With `copy.source`, text[0, copy.size) is copied from it on
// the way and text[copy.size, readable) must be in place; the whole copy is made in any case.
// Returns the number of blocks cut (0 to slots), their entries filled in (padding zero) and the
// other slots untouched; -1 when a block lacks a keyword (the text may then hold the partial cut
// of that block). `kernel` must run here.
int64_t CutTextBlocks(char* text, size_t length, size_t readable, TextCopy copy,
                      DictEntry* table, uint32_t slots, ScanKernel kernel);
