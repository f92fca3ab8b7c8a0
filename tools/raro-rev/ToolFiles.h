// Whole-file and byte-range access for the tool, with reasons a person can read.
//
// Every failure fills *error with one line that names the file and what is wrong with it, and
// leaves the output arguments in an unspecified state. Nothing here prints.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// The tool's error line on standard error: "raro-rev: " followed by `line`.
void PrintError(const std::string& line);

// The whole file into *bytes; false (with *error) when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* bytes, std::string* error);

// The size of a regular file; false (with *error) when it is missing, no regular file, or
// cannot be opened for reading.
bool RegularFileSize(const std::string& path, uint64_t* size, std::string* error);

// Replaces `path` with `bytes`, creating the folders that lead to it; false (with *error) when a
// folder or the file cannot be made or written.
bool WriteWholeFile(const std::string& path, const std::string& bytes, std::string* error);

// Gives the finished file `temporary` its name `path`, replacing what is there; false (with
// *error, `temporary` removed, `path` as it was) when the rename fails.
bool MoveIntoPlace(const std::string& temporary, const std::string& path, std::string* error);

// True when both names refer to one existing file (hard links and different spellings
// included); false when they differ or either is missing.
bool SameFile(const std::string& a, const std::string& b);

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
