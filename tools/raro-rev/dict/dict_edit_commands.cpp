// raro-rev dict: new, add, set and remove. Each writes a new file (--out) or replaces the
// dictionary (--in-place) only after the new file was written, loaded back and compared.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "dict/DictInternal.h"
#include "raro-rev/Commands.h"
#include "raro-rev/dict/DictEdits.h"
#include "raro-rev/dict/DictFiles.h"
#include "raro-rev/dict/DictKeywords.h"
#include "raro-rev/dict/DictOutput.h"
#include "raro-rev/dict/DictSession.h"
#include "raro-rev/system/ToolFiles.h"

namespace fs = std::filesystem;

namespace {

// Writes the edited dictionary where the options say. True with *where (what the user reads:
// the file, and the backup for --in-place); false with *error.
bool SaveEdit(VPHStringDict& dict, DictFormat format, const DictOptions& o,
              const DictSession& session, std::string* where, std::string* error) {
  uint32_t reordered = 0;
  if (o.in_place) {
    std::string backup;
    if (!ReplaceDictInPlace(dict, format, o.file, session.locks, &reordered, &backup, error)) {
      return false;
    }
    *where = o.file + " (the file as it was: " + backup + ")";
    return true;
  }
  if (!WriteDictFile(dict, format, o.output, ForOut(o), session.locks, &reordered, error)) {
    return false;
  }
  *where = o.output;
  return true;
}

// The output checks that need no loaded dictionary, made before anything else.
bool CheckEditOutput(const DictOptions& o, std::string* error) {
  if (o.in_place == !o.output.empty()) {
    *error = "give either --out NEW or --in-place";
    return false;
  }
  if (o.in_place) return true;
  if (SameFileName(o.file, o.output)) {
    *error = "'" + o.output + "' is the dictionary itself; give --in-place to replace it";
    return false;
  }
  return CheckOutputFor(o.file, o.output, ForOut(o), error);
}

// A text the dictionary is to hold, refused when the text format could not carry it.
bool CheckNewText(const std::string& text, const char* what, bool raw, std::string* error) {
  DictKeyword keyword;
  size_t offset = 0;
  if (!FindKeywordInText(text, &keyword, &offset)) return true;
  *error = std::string("the ") + what + " '" + Shown(text, raw) + "' holds the keyword " +
           KeywordName(keyword) + " of the text format, which no dictionary text can hold";
  return false;
}

// The key argument of a new entry, as the dictionary is to hold it: refused with spaces around.
bool TakeKey(const DictOptions& o, std::string* key, std::string* error) {
  if (!Taken(o.key, o.raw, key, error)) return false;
  *error = NewKeyProblem(*key, "key", Shown(*key, o.raw));
  if (!error->empty()) return false;
  return CheckNewText(*key, "key", o.raw, error);
}

// The Chinese text from --chi, the CHI argument or --chi-file. False with *error.
bool TakeChi(const DictOptions& o, std::string* chi, std::string* error) {
  if (o.has_chi && !o.chi_file.empty()) {
    *error = "give the Chinese text once: as an argument or --chi, or as --chi-file";
    return false;
  }
  bool ok = o.chi_file.empty() ? Taken(o.chi, o.raw, chi, error)
                               : TakenFromFile(o.chi_file, o.raw, chi, error);
  return ok && CheckNewText(*chi, "Chinese text", o.raw, error);
}

// The one entry that holds `key`: --entry picks among several. False with *error.
bool TheEntry(VPHStringDict& dict, const DictOptions& o, const std::string& key, uint32_t* index,
              std::string* error) {
  std::vector<uint32_t> holders = EntriesWithKey(dict, key);
  const std::string shown = "'" + Shown(key, o.raw) + "'";
  if (holders.empty()) {
    *error = "no entry of '" + o.file + "' holds the key " + shown;
    return false;
  }
  if (o.entry >= 0) {
    for (uint32_t i : holders) {
      if (i == o.entry) {
        *index = i;
        return true;
      }
    }
    *error = "entry " + std::to_string(o.entry) + " does not hold the key " + shown;
    return false;
  }
  if (holders.size() > 1) {
    std::string list;
    for (uint32_t i : holders) list += (list.empty() ? "" : ", ") + std::to_string(i);
    *error = "entries " + list + " all hold the key " + shown + "; choose one with --entry N";
    return false;
  }
  *index = holders.front();
  return true;
}

// What an edit is given, as the dictionary is to hold it.
struct EditTexts {
  std::string key;     // a new key as given, else trimmed
  std::string chi;     // when `has_chi`
  std::string remark;  // when o.has_remark
  bool has_chi = false;
};

// The start every edit shares: the output checks, the load, and the key and texts given (a
// new key or text is refused when the text format could not carry it). False after the
// command's error line.
bool StartEdit(const DictOptions& o, bool new_key, DictSession* session, VPHStringDict* dict,
               DictFormat* format, EditTexts* texts) {
  std::string error;
  if (!CheckEditOutput(o, &error)) {
    FailCommand(*session, error);
    return false;
  }
  session->allow_errors = o.allow_errors;
  // An in-place edit holds the dictionary's lock from before it is read until it is replaced; a
  // missing one is left to the load to report.
  if (o.in_place && fs::exists(FilePath(o.file)) &&
      !LockCommandFiles({{o.file, IfMissing::kLockName}}, &session->locks, &error)) {
    FailCommand(*session, error + "; nothing written");
    return false;
  }
  if (!o.in_place && !LockOutput(o.output, &session->locks, &error)) {
    FailCommand(*session, error);
    return false;
  }
  if (!LoadForWriting(session, o.file, dict, format)) return false;
  texts->has_chi = o.has_chi || !o.chi_file.empty();
  std::string key;
  bool ok = new_key ? TakeKey(o, &texts->key, &error) : Taken(o.key, o.raw, &key, &error);
  if (!new_key) texts->key = TrimmedKey(key);
  ok = ok && (!texts->has_chi || TakeChi(o, &texts->chi, &error)) &&
       (!o.has_remark || (Taken(o.remark, o.raw, &texts->remark, &error) &&
                          CheckNewText(texts->remark, "remark", o.raw, &error)));
  if (!ok) FailCommand(*session, error);
  return ok;
}

}  // namespace

int RunDictNew(const DictOptions& o) {
  DictSession session{"new"};
  VPHStringDict dict;
  uint32_t reordered = 0;
  std::string error;
  DictFormat format = o.binary ? DictFormat::kBinary : DictFormat::kText;
  if (!CheckOutputPath(o.file, ForOut(o), &error) || !LockOutput(o.file, &session.locks, &error) ||
      !WriteDictFile(dict, format, o.file, ForOut(o), session.locks, &reordered, &error)) {
    return FailCommand(session, error);
  }
  std::cout << "created an empty " << DictFormatName(format) << " dictionary: " << o.file
            << std::endl;
  return FinishCommand(session);
}

int RunDictAdd(const DictOptions& o) {
  DictSession session{"add"};
  VPHStringDict dict;
  DictFormat format;
  EditTexts t;
  if (!StartEdit(o, true, &session, &dict, &format, &t)) return kExitFailed;
  const std::string& key = t.key;
  std::string error;
  std::vector<uint32_t> holders = EntriesWithKey(dict, key);
  if (!holders.empty() && !o.duplicate) {
    return FailCommand(session, "'" + o.file + "' holds the key '" + Shown(key, o.raw) +
                                    "' already (entry " + std::to_string(holders.front()) +
                                    "); change it with dict set, or give --duplicate for a "
                                    "second entry; nothing written");
  }
  const bool sorted = IsSortedByKey(dict);
  uint32_t index = 0;
  if (!holders.empty()) {
    // The second entry goes right behind the last one with its key, so the order holds.
    index = InsertEntryAt(dict, holders.back() + 1, key, t.chi, t.remark);
  } else {
    // An empty remark, not null: for a null one the library would store the key as the remark.
    DictEntry* added = dict.AddEntry(key.c_str(), t.chi.c_str(), t.remark.c_str());
    if (added == nullptr)
      return FailCommand(session, "the entry could not be added (out of memory)");
    index = static_cast<uint32_t>(added - dict.entries);
  }
  if (!sorted) {
    session.note =
        "the table is not in key order, so the new entry went where a binary search "
        "put it (#" +
        std::to_string(index) + "), which need not be its place";
  }
  std::string where;
  if (!SaveEdit(dict, format, o, session, &where, &error)) return FailCommand(session, error);
  std::vector<uint32_t> now = EntriesWithKey(dict, key);
  if (!now.empty()) index = now.back();  // a binary save sorts
  std::cout << "added entry " << index << " of " << dict.count << "; saved to " << where
            << std::endl;
  return FinishCommand(session);
}

int RunDictSet(const DictOptions& o) {
  DictSession session{"set"};
  VPHStringDict dict;
  DictFormat format;
  EditTexts t;
  if (!StartEdit(o, false, &session, &dict, &format, &t)) return kExitFailed;
  const std::string& key = t.key;
  const bool set_chi = t.has_chi;
  std::string error;
  uint32_t index = 0;
  if (!TheEntry(dict, o, key, &index, &error))
    return FailCommand(session, error + "; nothing written");
  if (set_chi) dict.SetCHIText(index, t.chi.c_str());
  if (o.has_remark) dict.SetRemarkText(index, t.remark.c_str());
  std::string where;
  if (!SaveEdit(dict, format, o, session, &where, &error)) return FailCommand(session, error);
  std::cout << "set "
            << (set_chi && o.has_remark ? "the Chinese text and the remark"
                : set_chi               ? "the Chinese text"
                                        : "the remark")
            << " of entry " << index << " '" << Shown(key, o.raw) << "'; saved to " << where
            << std::endl;
  return FinishCommand(session);
}

int RunDictRemove(const DictOptions& o) {
  DictSession session{"remove"};
  VPHStringDict dict;
  DictFormat format;
  EditTexts t;
  if (!StartEdit(o, false, &session, &dict, &format, &t)) return kExitFailed;
  const std::string& key = t.key;
  std::string error;
  uint32_t index = 0;
  if (!TheEntry(dict, o, key, &index, &error))
    return FailCommand(session, error + "; nothing written");
  RemoveEntryAt(dict, index);
  std::string where;
  if (!SaveEdit(dict, format, o, session, &where, &error)) return FailCommand(session, error);
  std::cout << "removed entry " << index << " '" << Shown(key, o.raw) << "', "
            << Plural(dict.count, "entry", "entries") << " left; saved to " << where
            << std::endl;
  return FinishCommand(session);
}
