#include "tools/raro-rev/ReplacementFolder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "tools/raro-rev/PackFiles.h"
#include "tools/raro-rev/ToolFiles.h"
#include "tools/raro-rev/ToolSystem.h"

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

}  // namespace

std::vector<ReplacementPlan> PlanReplacements(const std::vector<PackIndexEntry>& entries,
                                              const std::string& root,
                                              const std::string& prefix) {
  std::vector<ReplacementPlan> plan(entries.size());
  for (uint32_t i = 0; i < plan.size(); ++i) {
    plan[i].file = ReplacementFileName(root, prefix, i, entries[i].size_flags);
  }
  // Every name lies in one folder: looked up from it, a name costs one status call and one
  // access check rather than two walks of the whole path and an open.
  std::string folder = ReplacementFolder(root, prefix);
  std::vector<std::string> names;
  names.reserve(plan.size());
  for (const ReplacementPlan& p : plan) names.push_back(PathText(FilePath(p.file).filename()));
  std::vector<int64_t> sizes;
  if (ReadableFileSizesIn(folder, names, &sizes)) {
    for (size_t i = 0; i < plan.size(); ++i) {
      plan[i].present = sizes[i] >= 0;
      plan[i].size = plan[i].present ? static_cast<uint64_t>(sizes[i]) : 0;
    }
    return plan;
  }
  for (ReplacementPlan& p : plan) {
    std::string ignored;
    p.present = RegularFileSize(p.file, &p.size, &ignored);
  }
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
                            std::string* error, bool list_unreadable) {
  std::string folder = ReplacementFolder(root, prefix);
  // The file-name part of the prefix: what stands before "-00000000h" in entry 0's name.
  std::string first = PathText(FilePath(ReplacementFileName(root, prefix, 0, 4)).filename());
  std::string name_prefix = first.substr(0, first.size() - std::string("-00000000h").size());

  std::vector<std::string> names;
  if (!ListFolder(folder, &names, error)) return false;
  std::sort(names.begin(), names.end());
  unread->clear();
  for (const std::string& name : names) {
    LooksLike like;
    if (!ParseReplacementLike(name, name_prefix, &like)) continue;
    if (like.number >= entries.size()) {
      unread->push_back("'" + name + "': " +
                        (entries.empty() ? std::string("(the index holds no entry)")
                                         : "(the index has entries 0 to " +
                                               std::to_string(entries.size() - 1) + " only)"));
      continue;
    }
    uint32_t i = static_cast<uint32_t>(like.number);
    std::string reads = PathText(FilePath(plan[i].file).filename());
    if (FileNamesEqual(name, reads)) {
      if (!plan[i].present && list_unreadable) unread->push_back("'" + name + "': (not a file the tool can read)");
      continue;
    }
    std::string why = Differences(like, entries[i], reads);
    unread->push_back("'" + name + "': entry " + std::to_string(i) + " reads '" + reads + "' (" +
                      why + ")");
  }
  return true;
}
