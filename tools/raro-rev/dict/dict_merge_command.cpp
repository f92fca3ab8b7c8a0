// raro-rev dict merge BASE OURS THEIRS: git's merge driver for the team's PO files and
// dictionaries. The merge is written over OURS, whole (a new file, read back, then renamed over
// it); conflicts are marked in the file in its own terms, and make the exit status 1 so that git
// reports the file as conflicted.
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "raro-rev/Commands.h"
#include "raro-rev/dict/BinaryDictWriter.h"
#include "raro-rev/dict/DictEdits.h"
#include "raro-rev/dict/DictFiles.h"
#include "raro-rev/dict/DictOutput.h"
#include "raro-rev/dict/DictSession.h"
#include "raro-rev/dict/DictThreeWay.h"
#include "raro-rev/po/PoFiles.h"
#include "raro-rev/po/PoThreeWay.h"
#include "raro-rev/system/FileLocks.h"
#include "raro-rev/system/ToolFiles.h"
#include "raro-rev/text/GbkText.h"

namespace {

// The conflicts a summary names one by one; the rest are counted.
constexpr size_t kConflictsNamed = 20;

// How much of a file's start tells a dictionary from a PO file.
constexpr size_t kHeadBytes = 64 * 1024;

// The three files of the merge, as git names them, and the name the user knows the file by.
struct MergeFiles {
  std::string base, ours, theirs;
  std::string shown;  // the work tree's name (git's %P), else OURS
};

// What a file is: git hands the driver files under names of its own, so the bytes tell.
enum class MergeKind { kEmpty, kDict, kPo };

bool KindOf(const std::string& path, MergeKind* kind, std::string* error) {
  uint64_t size = 0;
  if (!RegularFileSize(path, &size, error)) return false;
  if (size == 0) {
    *kind = MergeKind::kEmpty;
    return true;
  }
  std::string head;
  if (!ReadFileInBlocks(path,
                        [&](std::string_view block) {
                          if (head.size() < kHeadBytes) head.append(block.substr(0, kHeadBytes - head.size()));
                        },
                        error)) {
    return false;
  }
  // A binary dictionary begins with the version word 1; a text one has a keyword at the start of
  // a CR LF line (a block marker, or the trailer of an empty one), which no PO file can have.
  const bool binary = head.compare(0, 4, std::string("\x01\0\0\0", 4)) == 0;
  *kind = binary || head.find("\r\ndurmo_res_") != std::string::npos ? MergeKind::kDict
                                                                       : MergeKind::kPo;
  return true;
}


// One version of a PO file: nothing for an empty file (a BASE when both sides added the file).
bool ReadPoVersion(const std::string& path, MergeKind kind, PoVersion* version,
                   std::string* error) {
  if (kind == MergeKind::kEmpty) return true;
  PoContents po;
  if (!ReadPoFile(path, &po, error)) return false;
  if (!PoCharsetIsUtf8(po.header)) {
    *error = "the header of '" + path + "' declares charset " + PoCharset(po.header) +
             "; convert it to UTF-8 first (msgconv --to-code=UTF-8)";
    return false;
  }
  for (size_t i = 0; i < po.messages.size(); ++i) {
    const PoMessage& m = po.messages[i];
    if (m.plural || m.context) {
      const size_t line = PoMessageLine(po, i);
      *error = path + ":" + (line > 0 ? std::to_string(line) : "message " + std::to_string(i + 1)) +
               ": " + (m.plural ? "plural forms (msgid_plural)" : "a msgctxt") +
               ", which the merge does not take (a dictionary holds neither)";
      return false;
    }
  }
  version->header.msgstr = po.header;
  version->header.comments = po.header_comments;
  version->header.fuzzy = po.header_fuzzy;
  version->messages = std::move(po.messages);
  return true;
}

// Whether gettext reads the written file back as the merge made it.
bool ReadsBackAs(const std::string& path, const PoThreeWayResult& merged, PoContents* back) {
  std::string ignored;
  if (!ReadPoFile(path, back, &ignored) || back->header != merged.header.msgstr ||
      back->messages.size() != merged.messages.size()) {
    return false;
  }
  for (size_t i = 0; i < merged.messages.size(); ++i) {
    if (!ReadBackAsWritten(back->messages[i], merged.messages[i])) return false;
  }
  return true;
}

// The end every merge shares: the summary, and the conflicts told and counted.
int Finish(DictSession& session, const MergeFiles& f, const std::vector<std::string>& conflicts,
           const std::string& counts, const std::string& how) {
  for (size_t i = 0; i < conflicts.size() && i < kConflictsNamed; ++i) {
    std::cout << "conflict: " << conflicts[i] << "\n";
  }
  if (conflicts.size() > kConflictsNamed) {
    std::cout << "... and " << conflicts.size() - kConflictsNamed << " more conflicts\n";
  }
  std::cout << "merged " << f.shown << ": " << counts << ", "
            << Plural(conflicts.size(), "conflict", "conflicts") << std::endl;
  if (conflicts.empty()) return FinishCommand(session);
  return FailCommand(session, Plural(conflicts.size(), "conflict is", "conflicts are") +
                                  " marked in " + f.shown + " (" + how +
                                  "); resolve them, then mark the file resolved (git add)");
}

int MergePo(DictSession& session, const MergeFiles& f, const MergeKind kinds[3],
            const CommandLocks& locks) {
  PoVersion base, ours, theirs;
  std::string error;
  if (!ReadPoVersion(f.base, kinds[0], &base, &error) ||
      !ReadPoVersion(f.ours, kinds[1], &ours, &error) ||
      !ReadPoVersion(f.theirs, kinds[2], &theirs, &error)) {
    return FailCommand(session, error + "; " + f.shown + " is unchanged (our version)");
  }
  const PoThreeWayResult merged = MergePoVersions(base, ours, theirs);
  PendingFile pending;
  if (!StartPendingFile(f.ours, &pending, &error) ||
      !WritePoFile(pending.temporary, merged.header, merged.messages, &error)) {
    return FailCommand(session, NamedAs(error, pending.temporary, f.ours) + "; " + f.shown +
                                    " is unchanged (our version)");
  }
  PoContents back;
  if (!ReadsBackAs(pending.temporary, merged, &back)) {
    std::string full;
    return FailCommand(session, (DiskLeftFull(pending.temporary, &full)
                                     ? "cannot write " + f.shown + ": " + full
                                     : std::string("gettext does not read the merge back as it "
                                                   "was written")) +
                                    "; " + f.shown + " is unchanged (our version)");
  }
  const std::vector<std::string> findings = CheckPoFile(back);
  if (!StillAsLocked(locks, f.ours, &error) || !CommitPendingFile(&pending, &error)) {
    return FailCommand(session, error);
  }
  if (!findings.empty()) {
    session.note = "gettext's check finds " + Plural(findings.size(), "problem", "problems") +
                   " in the merged texts, which msgfmt --check will report too; the first: " +
                   findings.front();
  }
  if (!merged.header_choices.empty()) {
    std::string list;
    for (const std::string& c : merged.header_choices) list += (list.empty() ? "" : ", ") + c;
    std::cout << "header fields both sides changed: " << list << "\n";
  }
  std::vector<std::string> conflicts;
  for (size_t at : merged.conflicts) conflicts.push_back(ShownUtf8(merged.messages[at].msgid));
  return Finish(session, f, conflicts,
                Plural(merged.messages.size(), "message", "messages") + ", " +
                    std::to_string(merged.from_theirs) + " with changes of theirs (" +
                    std::to_string(merged.added_theirs) + " new), " +
                    std::to_string(merged.removed) + " removed",
                "fuzzy, with both translations, as msgcat marks them");
}

// One version of a dictionary: no entries for an empty file.
bool LoadDictVersion(DictSession* session, const std::string& path, MergeKind kind,
                     std::vector<DictTexts>* entries, DictFormat* format, bool* sorted) {
  *sorted = true;
  if (kind == MergeKind::kEmpty) return true;
  VPHStringDict dict;
  if (!LoadForWriting(session, path, &dict, format)) return false;
  *sorted = IsSortedByKey(dict);
  entries->reserve(dict.count);
  for (uint32_t i = 0; i < dict.count; ++i) {
    const DictEntry& e = dict.entries[i];
    entries->push_back({EntryText(e.eng), EntryText(e.chi), EntryText(e.remark)});
  }
  return true;
}

int MergeDicts(DictSession& session, const MergeFiles& f, const MergeKind kinds[3],
               const CommandLocks& locks) {
  std::vector<DictTexts> base, ours, theirs;
  DictFormat format = DictFormat::kText, base_format, theirs_format = DictFormat::kText;
  bool sorted = true, ignored = true;
  // A load's failure is told by the session; OURS stays as it is.
  if (!LoadDictVersion(&session, f.base, kinds[0], &base, &base_format, &ignored) ||
      !LoadDictVersion(&session, f.ours, kinds[1], &ours, &format, &sorted) ||
      !LoadDictVersion(&session, f.theirs, kinds[2], &theirs, &theirs_format, &ignored)) {
    return kExitFailed;
  }
  if (kinds[1] == MergeKind::kEmpty) format = theirs_format;
  const DictThreeWayResult merged = MergeDictVersions(base, ours, theirs);
  VPHStringDict dict;
  for (const DictTexts& e : merged.entries) InsertEntryAt(dict, dict.count, e.key, e.chi, e.remark);
  std::vector<std::string> conflicts;
  for (size_t at : merged.conflicts) conflicts.push_back(QuotedGbk(merged.entries[at].key));
  // The lookups search a table in key order: one that was stays so.
  if (sorted) SortEntriesByKey(dict);
  uint32_t reordered = 0;
  std::string error;
  if (!ReplaceDictInPlace(dict, format, f.ours, locks, &reordered, nullptr, &error)) {
    return FailCommand(session, error);
  }
  return Finish(session, f, conflicts,
                Plural(merged.entries.size(), "entry", "entries") + ", " +
                    std::to_string(merged.from_theirs) + " with changes of theirs (" +
                    std::to_string(merged.added_theirs) + " new), " +
                    std::to_string(merged.removed) + " removed",
                "both texts, each behind a line '" + ConflictMarker(kOursName) + "' or '" +
                    ConflictMarker(kTheirsName) + "'");
}

}  // namespace

int RunDictMerge(const DictOptions& o) {
  DictSession session{"merge"};
  const MergeFiles f{o.base, o.file, o.theirs, o.merged_name.empty() ? o.file : o.merged_name};
  std::string error;
  // OURS is replaced: it must be a regular file, locked from before it is read.
  if (!CheckOutputPath(f.ours, ExistingOutput::kReplace, &error) ||
      !LockCommandFiles({{f.ours, IfMissing::kLockName}}, &session.locks, &error)) {
    return FailCommand(session, error + "; nothing merged");
  }
  MergeKind kinds[3];
  if (!KindOf(f.base, &kinds[0], &error) || !KindOf(f.ours, &kinds[1], &error) ||
      !KindOf(f.theirs, &kinds[2], &error)) {
    return FailCommand(session, error + "; nothing merged");
  }
  MergeKind kind = kinds[1] != MergeKind::kEmpty ? kinds[1] : kinds[2];
  if (kind == MergeKind::kEmpty) kind = kinds[0];
  for (const MergeKind k : kinds) {
    if (k != MergeKind::kEmpty && kind != MergeKind::kEmpty && k != kind) {
      return FailCommand(session, "of '" + f.base + "', '" + f.ours + "' and '" + f.theirs +
                                      "', some are PO files and some dictionaries; the merge "
                                      "takes three versions of one kind; nothing merged");
    }
  }
  // git hands an empty BASE where both sides added the file; an empty side is no version of
  // one (a PO file holds its header, a dictionary its trailer), and would read as every message
  // removed.
  for (const std::string* side : {&f.ours, &f.theirs}) {
    if (kind != MergeKind::kEmpty && kinds[side == &f.ours ? 1 : 2] == MergeKind::kEmpty) {
      return FailCommand(session, "'" + *side + "' is empty, no version of " + f.shown +
                                      "; give the file its content back (git checkout) and "
                                      "merge again; nothing merged");
    }
  }
  if (kind == MergeKind::kEmpty) {
    std::cout << "merged " << f.shown << ": all three versions are empty"
              << std::endl;
    return FinishCommand(session);
  }
  return kind == MergeKind::kPo ? MergePo(session, f, kinds, session.locks)
                                : MergeDicts(session, f, kinds, session.locks);
}
