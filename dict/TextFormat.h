// The dictionary's text format, as SaveToTXTFileA writes it and the loaders read it.
//
// A save appends, by three writes, a header line, one block per entry and a trailer:
//
//   Vorpenhale VPHStringDict::SaveToTXTFileA Ver.0.19 YYYY-MM-DD hh:mm:ss\r\n\r\n\r\n
//   \r\ndurmo_res_No.NNNNNNNN\r\n                      entry number, at least 8 digits
//   durmo_res_ENG_Start\r\n <key> \r\ndurmo_res_ENG_End\r\n
//   durmo_res_CHI_Start\r\n <Chinese text> \r\ndurmo_res_CHI_End\r\n
//   durmo_res_Remark00_Start\r\n <remark> \r\ndurmo_res_Remark00_End\r\n
//   ...
//   \r\n\r\n\r\ndurmo_res_All_End\r\n
//
// Texts are written raw. The reader does not follow lines: it counts the markers "\r\ndurmo_res_No."
// to size the table, then for each marker searches forward for the six section keywords, drops the
// two bytes in front of each end keyword and cuts the section in place with a NUL. Everything
// between the keywords it looks for (header, numbers, trailer) is never read.
//
// The declarations below are the pieces of the writer that stand on their own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "raro_rev/VPHStringDict.h"
#include "platform/Win32.h"  // SYSTEMTIME: the header's time in the clock's own fields

// Room for the header line; it is 75 bytes with a four-digit year.
constexpr size_t kTXTHeaderBufferBytes = 1024;
// The fixed text of a block with an 8-digit number; a number of up to 10 digits adds 2.
constexpr uint32_t kTXTBlockFixedBytes = 161;

// `utc` moved on by 8 hours into China Standard Time, with the carry into day, month and year
// (and the day of the week). Milliseconds stay. Expects a valid Gregorian date.
SYSTEMTIME ChinaStandardTime(const SYSTEMTIME& utc);

// Writes the NUL-terminated header line of a save made at `utc` into `out`, stamped with the time
// in China Standard Time. Returns its length without the NUL.
size_t FormatTXTHeader(const SYSTEMTIME& utc, char (&out)[kTXTHeaderBufferBytes]);

// The bytes that the block of `entry` can take: the fixed text with room for a 10-digit number,
// plus the lengths of the texts that are written (a text is written when its pointer is not null
// and its length is not 0).
uint64_t TXTBlockBound(const DictEntry& entry);

// Writes the block of `entry`, numbered `number`, at `out`, which holds at least
// TXTBlockBound(entry) bytes. No NUL is written. Returns the block's length.
size_t ComposeTXTBlock(char* out, uint32_t number, const DictEntry& entry);
