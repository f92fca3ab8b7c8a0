#include "raro-rev/system/ToolFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <system_error>
#include <thread>

#include "fileio/FileIdentity.h"
#include "raro-rev/system/DiskWrites.h"
#include "raro-rev/system/InFlight.h"
#include "raro-rev/system/ToolFileCalls.h"
#include "raro-rev/system/ToolSystem.h"

namespace fs = std::filesystem;

// Names are held as UTF-8 in the tool's strings. On Windows the plain path constructor would read
// the same bytes in another code page.
fs::path FilePath(const std::string& path) { return fs::u8path(path); }

std::string PathText(const fs::path& path) { return path.u8string(); }

bool LibraryPath(const std::string& path, std::string* bytes, std::string* error) {
  if (ToAnsiBytes(path, bytes)) return true;
  *error = "'" + path + "': the library takes file names in the system's ANSI code page (" +
           AnsiCodePageName() +
           "), which cannot write every character of this one; use a folder and file name of "
           "characters that code page holds";
  return false;
}

void PrintError(const std::string& line) { std::cerr << "raro-rev: " << line << std::endl; }

void PrintErrorList(const std::vector<std::string>& items, size_t shown) {
  // Prints at most `shown` items and then counts the rest: 12 items with a limit of 10 end in "...
  // and 2 more".
  for (size_t k = 0; k < items.size() && k < shown; ++k) std::cerr << "  " << items[k] << "\n";
  if (items.size() > shown) std::cerr << "  ... and " << items.size() - shown << " more\n";
  std::cerr.flush();
}

bool RegularFileSize(const std::string& path, uint64_t* size, std::string* error) {
  std::error_code ec;
  // The status follows links, so a link to a regular file is accepted.
  fs::file_status status = fs::status(FilePath(path), ec);
  if (ec || !fs::exists(status)) {
    *error = "'" + path + "' does not exist";
    return false;
  }
  if (!fs::is_regular_file(status)) {
    *error = "'" + path + "' is not a file";
    return false;
  }
  // Opening the file tests that it can be read; its type and size can be had without that right.
  std::ifstream probe(FilePath(path), std::ios::binary);
  if (!probe) {
    *error = "cannot open '" + path + "': " + strerror(errno);
    return false;
  }
  *size = fs::file_size(FilePath(path), ec);
  if (ec) {
    *error = "cannot read the size of '" + path + "': " + ec.message();
    return false;
  }
  return true;
}

bool ReadCappedFile(const std::string& path, std::string* bytes, std::string* error,
                   uint64_t limit) {
  uint64_t size = 0;
  if (!RegularFileSize(path, &size, error)) return false;
  // Tested before the buffer is allocated, so an oversized file costs no memory.
  if (size > limit) {
    *error = "'" + path + "' is " + std::to_string(size) + " bytes, more than the " +
             std::to_string(limit) + " this command reads";
    return false;
  }
  std::ifstream in(FilePath(path), std::ios::binary);
  bytes->assign(static_cast<size_t>(size), '\0');
  // A file that shrank since its size was taken fails here; one that grew is read only up to the
  // earlier size.
  if (!in.read(bytes->data(), static_cast<std::streamsize>(size))) {
    *error = "cannot read '" + path + "': an I/O error, or it ended before its size (" +
             std::to_string(size) + " bytes)";
    return false;
  }
  return true;
}

bool ReadStandardInput(std::string* bytes, std::string* error) {
  // Set before the first read, since text mode on Windows would change line ends and stop at a
  // Ctrl-Z byte.
  UseBinaryMode(kStdinDescriptor);
  bytes->clear();
  char buffer[65536];
  for (;;) {
    long n = ReadDescriptor(kStdinDescriptor, buffer, sizeof(buffer));
    if (n == 0) return true;
    if (n < 0) {
      *error = "cannot read standard input: " + LastErrorText();
      return false;
    }
    // Tested before the append, so `bytes` does not grow past the limit. After a failure it still
    // holds what was read until then.
    if (bytes->size() + static_cast<size_t>(n) > kWholeReadLimit) {
      *error = "standard input holds more than " + std::to_string(kWholeReadLimit) +
               " bytes, the most the tool reads from it";
      return false;
    }
    bytes->append(buffer, static_cast<size_t>(n));
  }
}

bool FillNewFile(const std::string& path, std::string_view bytes, std::string* error) {
  intptr_t file = -1;
  std::string why;
  if (!g_tool_file_calls.open_existing(path, true, &file, &why)) {
    *error = "cannot open '" + path + "': " + why;
    return false;
  }
  bool written = g_tool_file_calls.write(file, bytes.data(), bytes.size(), &why);
  g_tool_file_calls.close(file);
  if (!written) {
    *error = "cannot write '" + path + "': " + WriteFailureReason(path, bytes.size());
    return false;
  }
  return true;
}

bool FillNewFileInPieces(const std::string& path,
                         const std::function<bool(const std::function<bool(std::string_view)>&)>&
                             pieces,
                         std::string* error) {
  intptr_t file = -1;
  std::string why;
  if (!g_tool_file_calls.open_existing(path, true, &file, &why)) {
    *error = "cannot open '" + path + "': " + why;
    return false;
  }
  uint64_t failed_size = 0;
  bool write_failed = false;
  const bool given = pieces([&](std::string_view piece) {
    if (g_tool_file_calls.write(file, piece.data(), piece.size(), &why)) return true;
    write_failed = true;
    failed_size = piece.size();
    return false;
  });
  g_tool_file_calls.close(file);
  if (write_failed) {
    *error = "cannot write '" + path + "': " + WriteFailureReason(path, failed_size);
    return false;
  }
  return given;
}

bool RemoveFile(const std::string& path, std::string* error) {
  return g_tool_file_calls.remove(path, error);
}

bool CutFile(const std::string& path, uint64_t size, std::string* error) {
  intptr_t file = -1;
  if (!g_tool_file_calls.open_existing(path, true, &file, error)) return false;
  bool cut = g_tool_file_calls.cut(file, size, error);
  g_tool_file_calls.close(file);
  return cut;
}

bool LinkFile(const std::string& existing, const std::string& name, std::string* error) {
  return g_tool_file_calls.link(existing, name, error);
}

void RemoveTemporary(const std::string& temporary) {
  std::string ignored;
  g_tool_file_calls.remove(temporary, &ignored);
  ForgetTemporary(temporary);
}

// Finds the file behind a link, because a rename onto the link's own name would replace the link
// and leave the file it leads to unchanged.
bool FollowOutputLink(const std::string& path, std::string* target, std::string* error) {
  std::error_code ec;
  fs::path name = FilePath(path);
  *target = path;
  // A name that is no link, or that does not exist yet, is used as given.
  if (!fs::is_symlink(fs::symlink_status(name, ec))) return true;
  // canonical needs the whole path to exist, so a link to a missing file and a ring of links both
  // end in the error below.
  fs::path resolved = fs::canonical(name, ec);
  if (ec) {
    *error = "'" + path + "' is a link that leads to no file; name the file itself, or remove "
             "the link";
    return false;
  }
  *target = PathText(resolved);
  return true;
}

bool RenameIntoPlace(const std::string& temporary, const std::string& path, std::string* error,
                     KeepMode keep) {
  std::string why;
  if (keep == KeepMode::kReplaced) CopyOwnerAndMode(path, temporary);
  if (!RenameOver(temporary, path, &why)) {
    *error = "cannot give the written file its name '" + path + "': " + why;
    RemoveTemporary(temporary);
    return false;
  }
  ForgetTemporary(temporary);
  return true;
}

std::string NamedAs(std::string text, const std::string& temporary, const std::string& path) {
  for (size_t at = 0; (at = text.find(temporary, at)) != std::string::npos; at += path.size()) {
    text.replace(at, temporary.size(), path);
  }
  return text;
}

bool MoveIntoPlace(const std::string& temporary, const std::string& path, std::string* error,
                   KeepMode keep, FlushFirst flush) {
  std::string why;
  if (flush == FlushFirst::kYes && !FlushFileToDisk(temporary, &why)) {
    *error = NamedAs(why, temporary, path);
    RemoveTemporary(temporary);
    return false;
  }
  // The rename commits: an interrupt from here on waits for the end of the command, which then
  // finishes with its file in place rather than saying nothing was changed.
  HoldInterrupts();
  if (!RenameIntoPlace(temporary, path, error, keep)) return false;
  // The rename stands: a folder that will not flush leaves it as durable as the system makes
  // it, and undoing it now would lose the new file.
  FlushFolderToDisk(FolderOf(path), &why);
  return true;
}

std::string FolderOf(const std::string& path) {
  fs::path folder = FilePath(path).parent_path();
  return folder.empty() ? "." : PathText(folder);
}

bool FlushVolumeOf(const std::string& folder, std::string* error) {
  std::string why;
  if (g_tool_file_calls.flush_volume(folder, &why)) return true;
  *error = why.empty() ? std::string()
                       : "cannot write the files in '" + folder + "' to the disk: " + why;
  return false;
}

std::string ResolvedPath(const std::string& path) {
  std::error_code ec;
  // weakly_canonical resolves links in the part of the path that exists and only tidies the rest,
  // so this also works for an output not made yet. On an error the path comes back unchanged.
  fs::path resolved = fs::weakly_canonical(fs::absolute(FilePath(path), ec), ec);
  return ec ? path : PathText(resolved);
}

namespace {

// The tool's answers to the identity rule's questions: its own names (UTF-8 on Windows), opened
// as the tool opens them.
bool IdentifyName(const std::string& path, uint64_t* volume, uint64_t* file) {
  FileIdentity id;
  if (!GetFileIdentity(path, &id)) return false;
  *volume = id.volume;
  *file = id.file;
  return true;
}

bool ResolvedName(const std::string& path, std::string* full) {
  // Resolved, not only folded: "link/../f" is where the system's own walk of it goes.
  *full = PathText(FilePath(ResolvedPath(path)).make_preferred());
  return !full->empty();
}

const NameCalls kToolNameCalls = {IdentifyName, ResolvedName, FileNamesEqual,
                                  static_cast<char>(fs::path::preferred_separator)};

}  // namespace

bool SameFileName(const std::string& a, const std::string& b) {
  return NamesSameFile(a, b, kToolNameCalls);
}

namespace {

// What sets the tool's temporary files apart: "TARGET" + kTemporaryMark + "PID-XXXXXXXX".
constexpr char kTemporaryMark[] = ".raro-rev-tmp-";

// The id of the process that made the temporary file `name` (a name in a folder); false when
// `name` is no temporary file of the tool's.
bool TemporaryMaker(const std::string& name, uint64_t* process) {
  // The last mark counts, so a target whose own name contains the mark is still split at the right
  // place. A mark at the very start has no target name before it and is refused.
  size_t mark = name.rfind(kTemporaryMark);
  if (mark == std::string::npos || mark == 0) return false;
  // The array's size includes its closing zero, hence the minus 1. From
  // "a.bin.raro-rev-tmp-812-0a1b2c3d" this leaves "812-0a1b2c3d": the dash is at 3, 12 - 3 - 1 = 8
  // characters follow it, and the process is 812.
  std::string rest = name.substr(mark + sizeof(kTemporaryMark) - 1);
  size_t dash = rest.find('-');
  if (dash == 0 || dash == std::string::npos || rest.size() - dash - 1 != 8) return false;
  uint64_t id = 0;
  for (size_t k = 0; k < dash; ++k) {
    // The bound on `id` keeps the next step, times ten plus a digit, within 64 bits.
    if (rest[k] < '0' || rest[k] > '9' || id > (UINT64_MAX - 9) / 10) return false;
    id = id * 10 + static_cast<uint64_t>(rest[k] - '0');
  }
  for (size_t k = dash + 1; k < rest.size(); ++k) {
    if (!isxdigit(static_cast<unsigned char>(rest[k]))) return false;
  }
  *process = id;
  return true;
}

// A temporary of this process may still be in use, so it is not stale. One whose process id is
// running is kept as well, even if the system has since given that id to another program.
bool IsStale(const std::string& name) {
  uint64_t process = 0;
  return TemporaryMaker(name, &process) && process != CurrentProcessId() &&
         !ProcessRuns(process);
}

// Removes what killed runs left beside `target`: temporary files of its name only. A folder is
// read once a process, at its first temporary file: a command that writes many files into one
// folder (extract) would otherwise read the whole folder again for each of them. The names
// found stale are kept, and each goes when a temporary file of its target is made.
void RemoveStaleTemporariesOf(const fs::path& target) {
  static std::map<std::string, std::vector<std::string>> stale_in;  // by folder, as spelled
  fs::path folder = target.parent_path();
  std::string folder_name = folder.empty() ? "." : PathText(folder);
  auto found = stale_in.find(folder_name);
  if (found == stale_in.end()) {
    std::vector<std::string> names;
    std::string ignored;
    // A folder that cannot be read gets no entry in the map, so the next temporary file made there
    // tries again.
    if (!ListFolder(folder_name, &names, &ignored)) return;
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const std::string& name) { return !IsStale(name); }),
                names.end());
    found = stale_in.emplace(folder_name, std::move(names)).first;
  }
  std::vector<std::string>& stale = found->second;
  // With the mark included, target "a" does not claim the leftovers of "a.bin".
  std::string own = PathText(target.filename()) + kTemporaryMark;
  // Moves the names of other targets to the front; the tail from `others` on belongs to this
  // target and is deleted, then dropped from the kept list.
  auto others = std::partition(stale.begin(), stale.end(), [&](const std::string& name) {
    return name.compare(0, own.size(), own) != 0;
  });
  for (auto name = others; name != stale.end(); ++name) {
    std::error_code ec;
    fs::remove(folder / FilePath(*name), ec);
  }
  stale.erase(others, stale.end());
}

}  // namespace

// Only lists the leftovers and deletes nothing. The parent folders of `files` come first, then
// `folders`; names are sorted within each folder, and folders that cannot be read are passed over.
std::vector<std::string> StaleTemporaries(const std::vector<std::string>& files,
                                          const std::vector<std::string>& folders) {
  std::vector<std::string> looked, stale;
  std::vector<std::string> all;
  for (const std::string& file : files) {
    std::string parent = PathText(FilePath(file).parent_path());
    all.push_back(parent.empty() ? "." : parent);
  }
  all.insert(all.end(), folders.begin(), folders.end());
  for (const std::string& folder : all) {
    // Compared as files and not as text, so a folder given under two spellings is read and
    // reported once.
    if (std::any_of(looked.begin(), looked.end(),
                    [&](const std::string& seen) { return SameFileName(seen, folder); })) {
      continue;
    }
    looked.push_back(folder);
    std::vector<std::string> names, found;
    std::string ignored;
    if (!ListFolder(folder, &names, &ignored)) continue;
    for (const std::string& name : names) {
      if (IsStale(name)) found.push_back(PathText(FilePath(folder) / FilePath(name)));
    }
    std::sort(found.begin(), found.end());
    stale.insert(stale.end(), found.begin(), found.end());
  }
  return stale;
}

namespace {

// Makes a temporary name beside `path` with `make` (which creates the file of the name it is
// given, or fails with the system's reason), trying another name on a clash.
template <typename Make>
bool MakeTemporaryBeside(const std::string& path, std::string* temporary, std::string* error,
                         Make make, bool said = true) {
  static std::mt19937_64 random(std::random_device{}() ^
                                static_cast<uint64_t>(fs::file_time_type::clock::now()
                                                          .time_since_epoch()
                                                          .count()));
  std::error_code ec;
  fs::path target = FilePath(path);
  RemoveStaleTemporariesOf(target);
  std::string last;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[64];
    snprintf(suffix, sizeof(suffix), "%s%llu-%08llx", kTemporaryMark,
             static_cast<unsigned long long>(CurrentProcessId()),
             static_cast<unsigned long long>(random() & 0xFFFFFFFFu));
    fs::path name = target;
    name += suffix;
    // On the list before it exists: an interrupt between the two removes it all the same.
    TrackTemporary(PathText(name), path, said);
    std::string why;
    if (make(PathText(name), &why)) {
      *temporary = PathText(name);
      return true;
    }
    last = "cannot create '" + PathText(name) + "': " + why;
    ForgetTemporary(PathText(name));
    if (!fs::exists(fs::symlink_status(name, ec))) break;  // not a clash: the folder says no
  }
  *error = last;
  return false;
}

// Creates the temporary file beside `path` and leaves it open for writing in *file.
bool OpenTemporaryBeside(const std::string& path, std::string* temporary, intptr_t* file,
                         std::string* error) {
  return MakeTemporaryBeside(path, temporary, error,
                             [&](const std::string& name, std::string* why) {
                               return g_tool_file_calls.open_new(name, file, why);
                             });
}

}  // namespace

bool CreateTemporaryBeside(const std::string& path, std::string* temporary, std::string* error) {
  intptr_t file = -1;
  if (!OpenTemporaryBeside(path, temporary, &file, error)) return false;
  g_tool_file_calls.close(file);
  return true;
}

bool CreateScratchBeside(const std::string& path, std::string* temporary, std::string* error) {
  intptr_t file = -1;
  auto open = [&](const std::string& name, std::string* why) {
    return g_tool_file_calls.open_new(name, &file, why);
  };
  if (!MakeTemporaryBeside(path, temporary, error, open, false)) return false;
  g_tool_file_calls.close(file);
  return true;
}

bool LinkTemporaryBeside(const std::string& existing, const std::string& path,
                         std::string* temporary, std::string* error) {
  return MakeTemporaryBeside(path, temporary, error,
                             [&](const std::string& name, std::string* why) {
                               return g_tool_file_calls.link(existing, name, why);
                             });
}

bool WriteNewTemporary(const std::string& path, std::string_view bytes, bool flush,
                       std::string* temporary, std::string* error) {
  intptr_t file = -1;
  if (!OpenTemporaryBeside(path, temporary, &file, error)) return false;
  std::string why;
  bool written = g_tool_file_calls.write(file, bytes.data(), bytes.size(), &why);
  bool flushed = written && (!flush || g_tool_file_calls.flush(file, &why));
  g_tool_file_calls.close(file);
  if (flushed) return true;
  *error = written ? "cannot write '" + path + "' to the disk: " + why
                   : "cannot write '" + path + "': " + WriteFailureReason(path, bytes.size());
  RemoveTemporary(*temporary);
  temporary->clear();
  return false;
}

std::string WriteFailureReason(const std::string& path, uint64_t needed) {
  std::error_code ec;
  if (fs::exists(FilePath(path), ec)) {
    errno = 0;
    std::fstream probe(FilePath(path), std::ios::in | std::ios::out | std::ios::binary);
    if (!probe) return errno != 0 ? strerror(errno) : "it cannot be opened for writing";
  } else {
    // Asks the folder without leaving a file of the name behind.
    std::string temporary, why;
    if (!CreateTemporaryBeside(path, &temporary, &why)) {
      size_t colon = why.rfind(": ");
      return colon == std::string::npos ? why : why.substr(colon + 2);
    }
    RemoveTemporary(temporary);
  }
  fs::path folder = fs::absolute(FilePath(path), ec).parent_path();
  uint64_t available = 0;
  if (!ec && FreeBytesIn(PathText(folder), &available) && available < needed) {
    return "the disk is full (" + HumanBytes(available) + " free, " + HumanBytes(needed) +
           " needed)";
  }
  return "the write failed";
}

bool DiskLeftFull(const std::string& path, std::string* reason) {
  std::error_code ec;
  const fs::path folder = fs::absolute(FilePath(path), ec).parent_path();
  uint64_t available = 0;
  if (ec || !FreeBytesIn(PathText(folder), &available) || available >= 64 * 1024) return false;
  *reason = "the disk is full (" + HumanBytes(available) + " free)";
  return true;
}

std::string HumanBytes(uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024;
  int unit = 0;
  // Stops at the last unit, so larger values stay in TiB. For example, 1536 bytes give 1536 / 1024
  // = "1.5 KiB".
  while (value >= 1024 && unit < 3) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  snprintf(text, sizeof(text), "%.1f %s", value, units[unit]);
  return text;
}

std::string ByteCount(uint64_t bytes) {
  if (bytes < 1024) return HumanBytes(bytes);
  return std::to_string(bytes) + " bytes (" + HumanBytes(bytes) + ")";
}

std::string Percent(uint64_t part, uint64_t whole) {
  // A share of nothing has no value, so it prints as a dash; 1 of 8 prints as "12.5%".
  if (whole == 0) return "-";
  char text[32];
  snprintf(text, sizeof(text), "%.1f%%", 100.0 * static_cast<double>(part) / whole);
  return text;
}

bool FlushFileToDisk(const std::string& path, std::string* error) {
  intptr_t file = -1;
  std::string why;
  if (!g_tool_file_calls.open_existing(path, false, &file, &why)) {
    *error = "cannot open '" + path + "' to write it to the disk: " + why;
    return false;
  }
  bool flushed = g_tool_file_calls.flush(file, &why);
  g_tool_file_calls.close(file);
  if (!flushed) {
    *error = "cannot write '" + path + "' to the disk: " + why;
    return false;
  }
  return true;
}
