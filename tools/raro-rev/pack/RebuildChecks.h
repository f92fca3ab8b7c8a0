// The checks raro-rev rebuild makes before it loads and calls the module, and its dry run: that the inputs belong
// together (the index describes the base data, every file meant for the pack is read) and that
// the outputs can take what the call writes. None of them writes anything.
//
// Each returns kExitOk when its inputs pass, or kExitFailed after printing one error line
// ("raro-rev: rebuild: ...", a list of the first cases below it where there are several).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "raro-rev/Commands.h"
#include "raro-rev/pack/PackFiles.h"
#include "raro-rev/pack/ReplacementFolder.h"

// `o` with ROOT, PREFIX and the four file names spelled as the library opens them
// (AsOpenedByLibrary: a '\' separates folders on every system).
RebuildOptions AsReadByLibrary(RebuildOptions o);

// Prints "raro-rev: rebuild: LINE" and returns kExitFailed.
int RefuseRebuild(const std::string& line);

// BASE_DATA's size is the 32-bit offset of the first new byte: all ones is the library's failure
// value, so a base of 4294967295 bytes or more is refused before any entry is looked at.
int CheckBaseDataSize(const RebuildOptions& o, uint64_t base_size);

// INDEX_OUT and DATA_OUT name files: neither ends in a folder separator ("newdir/"),
// which would have the rebuild make the folder and then fail to write into it.
int CheckOutputNames(const RebuildOptions& o);

// The replacement folder: no output lies in it or is one of the files the entries read (by file
// identity: a hard link or a mount is found too), every name an entry reads is a file the tool
// can read, every file there that looks meant for the pack is read by an entry (unless
// --ignore-unread), some entry has a replacement, and none is too large to be one.
int CheckReplacements(const RebuildOptions& o, const PackIndexFile& index,
                      const std::vector<ReplacementPlan>& plan);

// When any record is kept: every record of the index, kept or replaced, lies inside BASE_DATA (of
// `base_size` bytes); every kept LZO stream expands to exactly its unpacked size, and so does
// every replaced one when a raw record is kept, as only the streams beside it show that a raw
// record belongs to this data file. An index of another round, or a data file compacted since,
// would otherwise give a pack whose kept entries read other bytes. With every record replaced
// nothing of BASE_DATA is kept, and nothing is asked of the records.
int CheckRecords(const RebuildOptions& o, const PackIndexFile& index,
                 const std::vector<ReplacementPlan>& plan, uint64_t base_size);

// A DATA_OUT other than BASE_DATA holds at least BASE_DATA's bytes when any record is kept: the
// kept records point into them. `data_out_exists` and `data_out_size` are what RegularFileSize
// said of DATA_OUT.
int CheckDataOutHoldsKept(const RebuildOptions& o, const std::vector<ReplacementPlan>& plan,
                          uint64_t base_size, bool data_out_exists, uint64_t data_out_size);

// DATA_OUT, of `data_out_size` bytes (0 when it is no file yet), when it is another file than
// BASE_DATA or a copy of it, is no larger than BASE_DATA: the new bytes go from BASE_DATA's size
// on and would overwrite its tail.
int CheckDataOutFitsBase(const RebuildOptions& o, uint64_t base_size, uint64_t data_out_size);

// "entries 2, 3, 4 and 6 more": the first 10 of `entries` (all of them with `all`), then the
// count of the rest; empty for none.
std::string EntryList(const std::vector<size_t>& entries, bool all);

// The dry run's report, once every check has passed: a line for each entry (its kind, the file
// it would read and its size, or that it keeps its record), then what the rebuild would write.
// Writes nothing; returns kExitOk.
int PrintDryRun(const RebuildOptions& o, const PackIndexFile& index,
                const std::vector<ReplacementPlan>& plan, uint64_t base_size);
