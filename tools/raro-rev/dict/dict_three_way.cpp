/*
 * Merges two edited versions of a dictionary against their common base, entry by entry. MergeOrder
 * pairs the entries by numbered key and fixes their order; each resulting item then falls into one
 * case by which versions hold it. Where both sides have the entry, its two texts are merged
 * separately; where one side lacks it, the base tells an addition from a removal. Conflicts do not
 * stop the merge: both readings go into the text behind markers, and the entry's index is
 * recorded.
 */
#include "raro-rev/dict/DictThreeWay.h"

#include "raro-rev/dict/MergeOrder.h"
#include "raro-rev/po/PoThreeWay.h"

namespace {

// Numbering lets entries that share a key pair up by occurrence: the second in ours meets the
// second in theirs.
std::vector<std::string> Identities(const std::vector<DictTexts>& entries) {
  std::vector<std::string> keys;
  keys.reserve(entries.size());
  for (const DictTexts& e : entries) keys.push_back(e.key);
  return NumberedIdentities(keys);
}

// Both sides' texts behind their marker lines, CR LF between, as the dictionary's texts end lines.
std::string BothTexts(const std::string& ours_side, const std::string& ours,
                      const std::string& theirs_side, const std::string& theirs) {
  return ConflictMarker(ours_side) + "\r\n" + ours + "\r\n" + ConflictMarker(theirs_side) +
         "\r\n" + theirs;
}

// Merges one text both sides have; true when it is a conflict.
bool MergeText(const std::string* base, const std::string& ours, const std::string& theirs,
               std::string* out, bool* took_theirs) {
  // With no base text to compare against, two differing texts fall through both tests and become a
  // conflict.
  if (ours == theirs || (base != nullptr && *base == theirs)) {
    *out = ours;
    return false;
  }
  // The flag is set here but not cleared elsewhere, so one flag passed for both chi and remark
  // tells whether either came from theirs.
  if (base != nullptr && *base == ours) {
    *out = theirs;
    *took_theirs = true;
    return false;
  }
  *out = BothTexts(kOursName, ours, kTheirsName, theirs);
  return true;
}

bool SameEntry(const DictTexts& a, const DictTexts& b) {
  return a.chi == b.chi && a.remark == b.remark;
}

}  // namespace

DictThreeWayResult MergeDictVersions(const std::vector<DictTexts>& base,
                                     const std::vector<DictTexts>& ours,
                                     const std::vector<DictTexts>& theirs) {
  DictThreeWayResult result;
  const std::vector<MergeItem> items =
      MergeOrder(Identities(base), Identities(ours), Identities(theirs));
  result.entries.reserve(items.size());
  for (const MergeItem& item : items) {
    const DictTexts* b = item.base != kNotInVersion ? &base[item.base] : nullptr;
    const DictTexts* o = item.ours != kNotInVersion ? &ours[item.ours] : nullptr;
    const DictTexts* t = item.theirs != kNotInVersion ? &theirs[item.theirs] : nullptr;
    if (o != nullptr && t != nullptr) {
      DictTexts merged{o->key, "", ""};
      bool took_theirs = false;
      const bool chi = MergeText(b != nullptr ? &b->chi : nullptr, o->chi, t->chi, &merged.chi,
                                 &took_theirs);
      const bool remark = MergeText(b != nullptr ? &b->remark : nullptr, o->remark, t->remark,
                                    &merged.remark, &took_theirs);
      if (chi || remark) {
        // Taken before the push below, the size is the index this entry is about to get.
        result.conflicts.push_back(result.entries.size());
      } else if (took_theirs) {
        ++result.from_theirs;
      }
      result.entries.push_back(std::move(merged));
      continue;
    }
    const DictTexts* kept = o != nullptr ? o : t;
    if (kept == nullptr) continue;  // both removed it
    if (b == nullptr) {             // one side added it
      if (kept == t) {
        ++result.from_theirs;
        ++result.added_theirs;
      }
      result.entries.push_back(*kept);
    } else if (SameEntry(*b, *kept)) {  // removed on one side, untouched on the other
      // Reached when one side alone removed the entry; one that both removed was skipped above and
      // is not counted.
      ++result.removed;
    } else {
      // One side removed what the other edited. The entry stays, with ours' half first in chi and
      // an empty text under the removing side's marker; remark is kept unmarked, even if it alone
      // was edited.
      const bool kept_is_ours = kept == o;
      const std::string gone = std::string(kept_is_ours ? kTheirsName : kOursName) + ": removed";
      DictTexts marked = *kept;
      marked.chi = kept_is_ours ? BothTexts(kOursName, kept->chi, gone, "")
                                : BothTexts(gone, "", kTheirsName, kept->chi);
      result.conflicts.push_back(result.entries.size());
      result.entries.push_back(std::move(marked));
    }
  }
  return result;
}
