// Whole-file and byte-range access for the tool, with reasons a person can read.
//
// Every failure fills *error with one line that names the file and what is wrong with it, and
// leaves the output arguments in an unspecified state. Nothing here prints.
#pragma once

#include <cstdint>
#include <filesystem>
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

// The whole file into *bytes; false (with *error) when it cannot be opened or read, or when it
// holds more than `limit` bytes (refused before anything is read).
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error,
                   uint64_t limit = kWholeReadLimit);

// All of standard input as bytes (no text-mode translation of line ends); false (with *error)
// when the read fails or it holds more than kWholeReadLimit bytes.
bool ReadStandardInput(std::string* bytes, std::string* error);

// The size of a regular file; false (with *error) when it is missing, no regular file, or
// cannot be opened for reading.
bool RegularFileSize(const std::string& path, uint64_t* size, std::string* error);

// Replaces `path` with `bytes`, creating the folders that lead to it; false (with *error) when a
// folder or the file cannot be made or written.
bool WriteWholeFile(const std::string& path, std::string_view bytes, std::string* error);

// Gives the finished file `temporary` its name `path`, replacing what is there; false (with
// *error, `temporary` removed, `path` as it was) when the rename fails.
bool MoveIntoPlace(const std::string& temporary, const std::string& path, std::string* error);

// True when `a` and `b` would name one file: one existing file however it is spelled (links
// included), or, where neither exists yet, the same name in the same folder once both are
// resolved ("out/./x" and "out/x"). False when only one of them exists.
bool SameFileName(const std::string& a, const std::string& b);

// `path` made absolute with every existing part resolved (links, "." and ".."), so that two
// spellings of one file give one name; `path` itself when the system cannot resolve it.
std::string ResolvedPath(const std::string& path);

// Creates a new, empty file with a name of its own in the folder of `path` (which must exist),
// for writing there and then giving it the name `path` (MoveIntoPlace). True with *temporary;
// false (with *error) when no such file can be made.
bool CreateTemporaryBeside(const std::string& path, std::string* temporary, std::string* error);

// Why writing `needed` more bytes to the file `path` failed, in words: the system's reason when
// the file cannot be opened for writing (a read-only file system, no permission), "the disk is
// full" when its folder has less room, else a plain "the write failed".
std::string WriteFailureReason(const std::string& path, uint64_t needed);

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
