// Whole-file and byte-range access for the tool, with reasons a person can read.
//
// Every failure fills *error with one line that names the file and what is wrong with it, and
// leaves the output arguments in an unspecified state. Nothing here prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The tool's error line on standard error: "raro-rev: " followed by `line`.
void PrintError(const std::string& line);

// Below an error line: the first `shown` of `items`, one an indented line, then "... and N more"
// for the rest.
void PrintErrorList(const std::vector<std::string>& items, size_t shown = 10);

// The most the tool reads whole of a file or of standard input unless told otherwise: the
// largest dictionary file, so that every dictionary, PO file and text fits and a wrong name
// (a disk image, a device) costs no more memory than that.
constexpr uint64_t kWholeReadLimit = 200000000;

// The whole file into *bytes, for the tool's own names and messages (the library's ReadWholeFile
// in fileio/ fills a buffer its caller gives, with no reason in words); false (with *error) when
// it cannot be opened or read, or when it holds more than `limit` bytes (refused before anything
// is read).
bool ReadCappedFile(const std::string& path, std::string* bytes, std::string* error,
                   uint64_t limit = kWholeReadLimit);

// All of standard input as bytes (no text-mode translation of line ends); false (with *error)
// when the read fails or it holds more than kWholeReadLimit bytes.
bool ReadStandardInput(std::string* bytes, std::string* error);

// The size of a regular file; false (with *error) when it is missing, no regular file, or
// cannot be opened for reading.
bool RegularFileSize(const std::string& path, uint64_t* size, std::string* error);

// Writes `bytes` into the file `path`, which CreateTemporaryBeside made (empty); false (with
// *error) when the write fails. The bytes go to the disk when MoveIntoPlace gives the file its
// name, once.
bool FillNewFile(const std::string& path, std::string_view bytes, std::string* error);

// The same a piece at a time: `pieces` is called with a function that writes one (false when
// the write failed) and says whether it gave every piece. False with *error naming `path`, or
// with the error `pieces` left in it.
bool FillNewFileInPieces(const std::string& path,
                         const std::function<bool(const std::function<bool(std::string_view)>&)>&
                             pieces,
                         std::string* error);

// Who may use the file that takes a name: the file it replaces (its permissions, and owner and
// group where the tool may set them), or the temporary file as it was written.
enum class KeepMode { kReplaced, kAsWritten };

// Whether MoveIntoPlace flushes the file first, or the caller has had it flushed already.
enum class FlushFirst { kYes, kDone };

// `text` with the temporary file's name `temporary` given as the file it becomes, `path`: a
// reason the person reads names the file they asked for.
std::string NamedAs(std::string text, const std::string& temporary, const std::string& path);

// Gives the finished file `temporary` its name `path`, replacing what is there: its bytes go to
// the disk first (unless kDone says they are there), then the rename, then (on POSIX) the
// folder's entry; a link at `path` is replaced, not followed (FollowOutputLink gives the name to
// use). With kReplaced the new file keeps the permissions, owner and group of the one it
// replaces. `temporary` comes off the in-flight list. From the rename on, interrupts are held
// (HoldInterrupts) to the end of the command: the file has its name, and the run finishes. False
// (with *error, `temporary` removed, `path` as it was) when the flush or the rename fails.
bool MoveIntoPlace(const std::string& temporary, const std::string& path, std::string* error,
                   KeepMode keep = KeepMode::kReplaced, FlushFirst flush = FlushFirst::kYes);

// The rename of MoveIntoPlace alone, for a caller that has had the bytes of `temporary` flushed
// and flushes the folder itself once after many renames (FlushFolderToDisk of FolderOf(path)).
bool RenameIntoPlace(const std::string& temporary, const std::string& path, std::string* error,
                     KeepMode keep = KeepMode::kReplaced);

// The folder that holds `path` ("." for a bare name).
std::string FolderOf(const std::string& path);

// Has every written byte of the volume that holds `folder` put on the disk in one call. False
// with *error empty where the system has no such call (the caller then flushes each file as it
// writes it), or with *error when the flush fails.
bool FlushVolumeOf(const std::string& folder, std::string* error);

// The seam's remove, cut and link of one file (ToolFileCalls.h), for the commands: false with
// *error, the system's reason only, when the call fails.
bool RemoveFile(const std::string& path, std::string* error);
bool CutFile(const std::string& path, uint64_t size, std::string* error);
bool LinkFile(const std::string& existing, const std::string& name, std::string* error);

// Removes a temporary file that CreateTemporaryBeside made and takes it off the in-flight list.
void RemoveTemporary(const std::string& temporary);

// The one rule for an output that a person names (a new index, a data file, a dictionary, a PO
// file): a link there is followed, the file it leads to (through every link on the way) is
// replaced and the link stays. *target is that file, or `path` itself when it is no link. False
// (with *error) for a link that leads to no file, which is refused rather than made to lead
// somewhere.
bool FollowOutputLink(const std::string& path, std::string* target, std::string* error);

// True when `a` and `b` would name one file, by the library's rule (NamesSameFile) with the
// tool's own names: one existing file however it is spelled (links included), or, where either
// does not exist yet, the same name in the same folder once both are resolved ("out/./x" and
// "out/x", "out/new/../x" and "out/x"). Where only one exists, the other is another file unless
// it resolves to the same entry of the same folder.
bool SameFileName(const std::string& a, const std::string& b);

// `path` made absolute with every existing part resolved (links, "." and ".."), so that two
// spellings of one file give one name; `path` itself when the system cannot resolve it.
std::string ResolvedPath(const std::string& path);

// Creates a new, empty file with a name of its own in the folder of `path` (which must exist),
// for writing there and then giving it the name
// `path` (MoveIntoPlace): "TARGET.raro-rev-tmp-PID-XXXXXXXX", with this process's id, so that a
// later run can tell a file left by a process that is gone. The file goes on the in-flight list
// (removed by an undo or an interrupt); stale ones of the same target left by a killed run are
// removed first. True with *temporary; false (with *error) when no such file can be made.
bool CreateTemporaryBeside(const std::string& path, std::string* temporary, std::string* error);

// The same for a file of the tool's own that never takes the name `path` (a copy for a library to
// read, a part of an output read back): an interrupt removes it and names nothing.
bool CreateScratchBeside(const std::string& path, std::string* temporary, std::string* error);

// CreateTemporaryBeside and FillNewFile on one handle: the temporary file for `path`, with
// `bytes` in it, and flushed to the disk before it is closed when `flush`. False (with *error
// naming `path`, nothing left behind) when it cannot be made or written.
bool WriteNewTemporary(const std::string& path, std::string_view bytes, bool flush,
                       std::string* temporary, std::string* error);

// A temporary name beside `path`, as CreateTemporaryBeside makes one, given to the existing file
// `existing` as a further name (a hard link) rather than to a new file: on the in-flight list
// until it is renamed (ForgetTemporary) or removed. False (with *error, nothing made) where the
// file system has no second names or the link cannot be made.
bool LinkTemporaryBeside(const std::string& existing, const std::string& path,
                         std::string* temporary, std::string* error);

// The temporary files that runs of the tool made and left when they were killed (the process in
// a name is gone), in the folders of `files` and in `folders`, each folder looked at once however
// it is spelled: their paths, sorted within a folder. A folder that cannot be read has none.
std::vector<std::string> StaleTemporaries(const std::vector<std::string>& files,
                                          const std::vector<std::string>& folders);

// Why writing `needed` more bytes to the file `path` failed, in words: the system's reason when
// the file cannot be opened for writing (a read-only file system, no permission), "the disk is
// full" when its folder has less room, else a plain "the write failed".
std::string WriteFailureReason(const std::string& path, uint64_t needed);

// Whether the disk of the file `path`, just written by a library that does not tell a write
// that failed (gettext's writer on Windows), is left without room (less than 64 KiB free): the
// sign that the write ran out of it. True with *reason ("the disk is full (12.0 KiB free)").
bool DiskLeftFull(const std::string& path, std::string* reason);

// The tool's own name of a file for std::filesystem and the streams: `path` is UTF-8 on Windows
// (opened through the wide calls, so any name works) and bytes elsewhere.
std::filesystem::path FilePath(const std::string& path);

// A std::filesystem path back in the tool's form (UTF-8 on Windows).
std::string PathText(const std::filesystem::path& path);

// `path` as the library's file functions take it (ANSI bytes on Windows). False with *error,
// which says what to do, when the system's ANSI code page cannot hold it.
bool LibraryPath(const std::string& path, std::string* bytes, std::string* error);

// A size in bytes for people: "812 bytes", "14.2 KiB", "3.0 MiB".
std::string HumanBytes(uint64_t bytes);

// The exact count with HumanBytes beside it where that says more: "58 bytes",
// "1375 bytes (1.3 KiB)".
std::string ByteCount(uint64_t bytes);

// `part` as a share of `whole` for people, one decimal: "35.0%"; "-" when `whole` is 0, which
// has no share of anything to show.
std::string Percent(uint64_t part, uint64_t whole);
