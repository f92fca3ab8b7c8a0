#include "raro-rev/pack/ReplacementFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>
#include <utility>

#include "raro-rev/system/InFlight.h"
#include "raro-rev/pack/PackFiles.h"
#include "raro-rev/system/ToolFiles.h"
#include "raro-rev/system/ToolSystem.h"
#include "raro-rev/system/Workers.h"

namespace fs = std::filesystem;

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualsIgnoringCase(const std::string& a, size_t at, const std::string& b) {
  if (a.size() < at + b.size()) return false;
  for (size_t k = 0; k < b.size(); ++k) {
    if (Lower(a[at + k]) != Lower(b[k])) return false;
  }
  return true;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (Lower(c) >= 'a' && Lower(c) <= 'f');
}

// A name that begins with NAME_PREFIX (in any letter case) and a separator, read as far as it
// has the shape NAME_PREFIX-<hex>h[-un]: the parts found, for saying how it differs from the
// name an entry reads.
struct LooksLike {
  char separator = '-';  // what follows the prefix
  uint64_t number = 0;   // the hex digits after it; saturates past 32 bits
  size_t digits = 0;
  bool h = false;        // an 'h' follows the digits
  bool un = false;       // then "-un"
  std::string tail;      // whatever follows that
};

// A separator: punctuation or a space, not a letter, a digit or a byte of a multi-byte character.
bool IsSeparator(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u >= 0x20 && u < 0x80 && !(u >= '0' && u <= '9') && !(Lower(c) >= 'a' && Lower(c) <= 'z');
}

bool ParseReplacementLike(const std::string& name, const std::string& name_prefix,
                          LooksLike* like) {
  if (!EqualsIgnoringCase(name, 0, name_prefix)) return false;
  size_t at = name_prefix.size();
  if (at >= name.size() || !IsSeparator(name[at])) return false;
  like->separator = name[at++];
  size_t first = at;
  while (at < name.size() && IsHexDigit(name[at])) {
    char c = Lower(name[at]);
    uint64_t digit = c <= '9' ? static_cast<uint64_t>(c - '0') : static_cast<uint64_t>(c - 'a' + 10);
    like->number = std::min<uint64_t>(like->number * 16 + digit, uint64_t{1} << 32);
    ++at;
  }
  like->digits = at - first;
  like->h = at < name.size() && Lower(name[at]) == 'h';
  if (like->h) ++at;
  like->un = EqualsIgnoringCase(name, at, "-un");
  if (like->un) at += 3;
  like->tail = name.substr(at);
  return true;
}

// How `like` differs from the name entry i reads, one phrase or several joined by "; ".
std::string Differences(const LooksLike& like, const PackIndexEntry& entry,
                        const std::string& reads) {
  bool raw = IsRawResource(entry.size_flags);
  // An LZO entry whose replacement was empty keeps its flag bits and no bytes: raw from then on.
  bool emptied = raw && !like.un && StoredSize(entry) == 0;
  std::vector<std::string> why;
  if (like.separator != '-') {
    why.push_back(std::string("'") + like.separator + "' follows the prefix, not '-'");
  }
  if (like.digits == 0) {
    why.push_back("no entry number follows the prefix");
  } else if (like.digits != 8) {
    why.push_back("the entry number has " + std::to_string(like.digits) + " hex digits, not 8");
  }
  if (!like.h) why.push_back("no 'h' follows the entry number");
  if (emptied) {
    why.push_back("the entry is empty now and reads as raw: its file must be named '" + reads +
                  "' from the next round on");
  } else if (like.un != raw) {
    why.push_back(raw ? "a raw resource's name ends in '-un'"
                      : "an LZO resource's name has no '-un'");
  }
  if (!like.tail.empty()) {
    why.push_back("the name goes on with '" + like.tail + "'");
  }
  if (why.empty()) {
    why.push_back("letter case differs: prefix as given, uppercase hex digits, lowercase 'h' and "
                  "'-un'");
  }
  std::string text;
  for (const std::string& w : why) text += (text.empty() ? "" : "; ") + w;
  return text;
}

// NAME.bak beside a name an entry reads, as either kind of resource (the kind may have changed
// since): the copy that extract --force keeps of a translator's file, never read by a rebuild.
bool IsOwnBackup(const std::vector<PackIndexEntry>& entries, const std::string& name,
                 const std::string& name_prefix) {
  constexpr char kBak[] = ".bak";
  constexpr size_t kBakSize = sizeof(kBak) - 1;
  if (name.size() <= kBakSize || !FileNamesEqual(name.substr(name.size() - kBakSize), kBak)) {
    return false;
  }
  std::string stem = name.substr(0, name.size() - kBakSize);
  LooksLike like;
  if (!ParseReplacementLike(stem, name_prefix, &like) || like.number >= entries.size()) {
    return false;
  }
  char number[16];
  snprintf(number, sizeof(number), "-%08Xh", static_cast<unsigned>(like.number));
  std::string lzo = name_prefix + number;
  return FileNamesEqual(stem, lzo) || FileNamesEqual(stem, lzo + "-un");
}

// The line for `name` of the replacement folder when no entry reads it, else empty; a name that
// entry i reads but that is no file the tool can read goes to *unreadable (when given) instead.
std::string UnreadLine(const std::vector<PackIndexEntry>& entries,
                       const std::vector<ReplacementPlan>& plan, const std::string& name,
                       const std::string& name_prefix, std::vector<uint32_t>* unreadable) {
  LooksLike like;
  if (!ParseReplacementLike(name, name_prefix, &like)) return "";
  if (IsOwnBackup(entries, name, name_prefix)) return "";
  if (like.number >= entries.size()) {
    return "'" + name + "': " +
           (entries.empty() ? std::string("(the index holds no entry)")
                            : "(the index has entries 0 to " +
                                  std::to_string(entries.size() - 1) + " only)");
  }
  uint32_t i = static_cast<uint32_t>(like.number);
  std::string reads = LeafName(plan[i].file);
  if (FileNamesEqual(name, reads)) {
    if (!plan[i].present && unreadable != nullptr) unreadable->push_back(i);
    return "";
  }
  std::string why = Differences(like, entries[i], reads);
  return "'" + name + "': entry " + std::to_string(i) + " reads '" + reads + "' (" + why + ")";
}

}  // namespace

std::string LeafName(const std::string& file) {
#ifdef _WIN32
  size_t slash = file.find_last_of("/\\");
#else
  size_t slash = file.rfind('/');
#endif
  return slash == std::string::npos ? file : file.substr(slash + 1);
}

std::vector<ReplacementPlan> PlanReplacements(const std::vector<PackIndexEntry>& entries,
                                              const std::string& root,
                                              const std::string& prefix,
                                              FolderListing* listing) {
  std::vector<ReplacementPlan> plan(entries.size());
  std::string folder = ReplacementFolder(root, prefix);
  // Every name lies in one folder: looked up from it, a name costs one status call and one
  // access check rather than two walks of the whole path and an open. The names are looked up
  // in slices on a few threads at once, as the lookups wait on the system, not on each other.
  auto plan_slice = [&](size_t begin, size_t end) {
    std::vector<std::string> names;
    names.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
      plan[i].file =
          ReplacementFileName(root, prefix, static_cast<uint32_t>(i), entries[i].size_flags);
      names.push_back(LeafName(plan[i].file));
    }
    std::vector<int64_t> sizes;
    if (ReadableFileSizesIn(folder, names, &sizes)) {
      for (size_t i = begin; i < end; ++i) {
        plan[i].present = sizes[i - begin] >= 0;
        plan[i].size = plan[i].present ? static_cast<uint64_t>(sizes[i - begin]) : 0;
      }
      return;
    }
    for (size_t i = begin; i < end; ++i) {
      std::string ignored;
      plan[i].present = RegularFileSize(plan[i].file, &plan[i].size, &ignored);
    }
  };
  constexpr size_t kSlice = 2048;  // names a thread looks up at a time
  constexpr size_t kMostThreads = 8;
  const size_t slices = (plan.size() + kSlice - 1) / kSlice;
  const size_t workers = WorkersFor(plan.size(), kSlice, kMostThreads);
  auto plan_slices = [&](size_t, size_t s) {
    plan_slice(s * kSlice, std::min(plan.size(), (s + 1) * kSlice));
  };
  if (workers <= 1) {
    RunOnWorkers(slices, 1, plan_slices);
    return plan;
  }
  // The listing is one stream of reads as long as a few slices of lookups: it runs beside them.
  // It takes no interrupt, as the workers take none; a lister the system does not give leaves
  // the listing to the check that reads it.
  std::exception_ptr listing_failure;
  auto list_folder = [&] {
    try {
      listing->listed = ListFolder(folder, &listing->names, &listing->error);
      listing->taken = true;
    } catch (...) {
      listing_failure = std::current_exception();
    }
  };
  std::thread lister;
  try {
    if (listing != nullptr) lister = StartThreadWithoutInterrupts(list_folder);
  } catch (const std::exception&) {
  }
  try {
    RunOnWorkers(slices, workers, plan_slices);
  } catch (...) {
    if (lister.joinable()) lister.join();
    throw;
  }
  if (lister.joinable()) lister.join();
  if (listing_failure) std::rethrow_exception(listing_failure);
  return plan;
}

std::string ReplacementFolder(const std::string& root, const std::string& prefix) {
  return PathText(FilePath(ReplacementFileName(root, prefix, 0, 4)).parent_path());
}

std::string ReplacementRootProblem(const std::string& root, const std::string& usage) {
  if (root.empty()) return "ROOT is empty; give the folder that holds CHS/ ('.' for this folder)";
  std::error_code ec;
  std::string chs = ReplacementFolder(root, "x");
  if (!fs::exists(FilePath(root), ec)) {
    return "ROOT '" + root + "' does not exist; ROOT is the folder that holds CHS/ (" + usage + ")";
  }
  fs::file_status status = fs::status(FilePath(chs), ec);
  if (!fs::exists(status)) {
    return "'" + chs + "' does not exist; ROOT is the folder that holds CHS/ (" + usage + ")";
  }
  if (!fs::is_directory(status)) return "'" + chs + "' is not a folder";
  return "";
}

bool FindUnreadReplacements(const std::vector<PackIndexEntry>& entries,
                            const std::vector<ReplacementPlan>& plan, const std::string& root,
                            const std::string& prefix, std::vector<std::string>* unread,
                            std::string* error, std::vector<uint32_t>* unreadable,
                            const FolderListing* listing) {
  std::string folder = ReplacementFolder(root, prefix);
  // The file-name part of the prefix: what stands before "-00000000h" in entry 0's name.
  std::string first = PathText(FilePath(ReplacementFileName(root, prefix, 0, 4)).filename());
  std::string name_prefix = first.substr(0, first.size() - std::string("-00000000h").size());

  std::vector<std::string> own_names;
  if (listing != nullptr && listing->taken && !listing->listed) {
    *error = listing->error;
    return false;
  }
  if ((listing == nullptr || !listing->taken) && !ListFolder(folder, &own_names, error)) {
    return false;
  }
  const std::vector<std::string>& names =
      listing != nullptr && listing->taken ? listing->names : own_names;
  if (unreadable != nullptr) unreadable->clear();
  // The lines come in the order of the names; only the names that give one are sorted.
  std::vector<std::pair<std::string, std::string>> found;
  for (const std::string& name : names) {
    std::string line = UnreadLine(entries, plan, name, name_prefix, unreadable);
    if (!line.empty()) found.emplace_back(name, std::move(line));
  }
  std::sort(found.begin(), found.end());
  if (unreadable != nullptr) std::sort(unreadable->begin(), unreadable->end());
  unread->clear();
  for (auto& name_line : found) unread->push_back(std::move(name_line.second));
  return true;
}

std::string PrefixProblem(const std::string& prefix) {
  bool separator = prefix.find_first_of("/\\") != std::string::npos;
  if (!separator && prefix.find("..") == std::string::npos) return "";
  return "PREFIX '" + prefix + "' holds " + (separator ? "a folder separator" : "'..'") +
         "; PREFIX is the first part of the replacement files' names in ROOT/CHS (for example "
         "'ui'), not a path";
}

std::string UnreadableReason(const std::string& path) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(FilePath(path), ec))) return "it is not there";
  fs::file_status status = fs::status(FilePath(path), ec);
  if (fs::is_directory(status)) return "it is a folder, not a file";
  if (!fs::exists(status)) {
    return IsLinkName(path) ? "it is a symbolic link that leads to no file"
                            : ec ? ec.message() : "it cannot be looked at";
  }
  if (!fs::is_regular_file(status)) return "it is no regular file (a FIFO, a socket or a device)";
  errno = 0;
  std::ifstream probe(FilePath(path), std::ios::binary);
  if (!probe) return errno != 0 ? std::string(strerror(errno)) : "it cannot be opened";
  char byte;
  probe.read(&byte, 1);
  if (probe.bad()) return "reading it fails (an I/O error)";
  return "";
}
