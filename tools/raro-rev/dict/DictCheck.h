// What `dict check` finds in a dictionary file: the faults that make entries unreachable or lost
// (errors), and what is probably a mistake (warnings). The other dict commands use the same
// checks to point at `dict check` when a file has errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dict/TextLoadObserver.h"
#include "raro_rev/VPHStringDict.h"
#include "raro-rev/dict/DictFiles.h"

enum class FindingLevel { kError, kWarning };

struct DictFinding {
  FindingLevel level = FindingLevel::kError;
  std::string code;     // a fixed name for scripts: "unsorted", "spaces", "keyword", ...
  int64_t entry = -1;   // the entry it is about, -1 when it is about the file
  std::string key;      // that entry's key, GBK as stored
  int64_t offset = -1;  // a byte offset in the file, -1 when none applies
  std::string what;     // what is wrong (UTF-8, one line, no file name)
  std::string todo;     // what to do about it
};

// A report keeps this many findings of each code; the rest are counted in `not_kept`, so that a
// file of millions of faults costs bounded memory.
constexpr size_t kFindingsKeptPerCode = 10000;

struct DictReport {
  DictFormat format = DictFormat::kText;
  bool loaded = false;  // false: the file does not load, and only its bytes were checked
  uint32_t entries = 0;
  std::vector<DictFinding> findings;  // the file's findings first, then by entry
  size_t errors = 0;                  // every error found, kept or not
  size_t warnings = 0;                // every warning found, kept or not
  std::map<std::string, size_t> found_per_code;  // every finding, by code
  size_t not_kept = 0;  // findings counted but not in `findings` (kFindingsKeptPerCode)
};

// What a text load did, kept for the checks: give it to LoadDict as the observer of the load, then
// to CheckLoadedDict or DictErrorHint with the dictionary loaded, so that they report from that
// very load and do not load the file again. (The account of a refused load is not used.)
class TextLoadAccount : public TextLoadObserver {
 public:
  TextLoadAccount();
  ~TextLoadAccount() override;
  void Measured(size_t length, size_t markers) override;
  void PassedOver(uint32_t block, TextKeyword sought, TextKeyword met, size_t offset) override;
  void Cut(uint32_t block, const TextBlockPlaces& places) override;
  void Stopped(uint32_t block, TextKeyword missing, size_t from) override;
  // Whether a load told it anything, and the findings of what it told, once the load is over.
  bool told() const;
  const DictReport& findings();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Checks the dictionary file `path`, loaded as the other commands load it. True with *report,
// also when the file does not load (that is an error finding); false with *error when it cannot
// be read as a dictionary at all (missing, not a regular file, empty, too large, or a name the
// library cannot be given).
bool CheckDictFile(const std::string& path, DictReport* report, std::string* error);

// The checks over `dict`, just loaded from the file `path` of `format`, with no edit since. A text
// file's bytes are read again in blocks, so that no second copy of the file stands beside the
// loaded one. With `warnings` false only the errors are looked for. Adds to *report and its
// counts; false with *error when the text file cannot be read again.
// With `account`, the observer of that load, the text file's structure is reported from it;
// without, from a load of the file of the check's own.
bool CheckLoadedDict(VPHStringDict& dict, DictFormat format, const std::string& path,
                     bool warnings, DictReport* report, std::string* error,
                     TextLoadAccount* account = nullptr);

// For the commands that use a dictionary: one sentence about the errors of `dict`, just loaded
// from `path` with no edit since ("'F' has 2 errors (the first: entry 31 ...); see 'raro-rev dict
// check F'"), or about texts that look like UTF-8 when it has no error; empty when it has
// neither. With `lost`, also sets *lost to what a new file written from `dict` would lose
// against the file ("3 entries behind byte offset 812 would be lost": a NUL byte, a lost block
// or a keyword out of order left blocks of the file out of the load), empty when nothing. With
// `not_gbk`, sets *not_gbk to the first text that is not GBK (DescribeFinding), or when there is
// none the first that reads more plausibly as UTF-8; empty when every text is GBK.
// `account` as for CheckLoadedDict.
std::string DictErrorHint(const std::string& path, VPHStringDict& dict, DictFormat format,
                          std::string* lost = nullptr, std::string* not_gbk = nullptr,
                          TextLoadAccount* account = nullptr);

// The finding in one line for people: "entry 3 'Cancel' (byte offset 812): what; todo".
std::string DescribeFinding(const DictFinding& finding);
