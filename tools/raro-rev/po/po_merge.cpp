#include "tools/raro-rev/po/PoMerge.h"

#include <algorithm>

#include "tools/raro-rev/po/FuzzyMatch.h"

PoMergeResult MergePoMessages(const std::vector<PoMessage>& old_messages,
                              const std::vector<PoMessage>& new_messages,
                              const PoMergeOptions& options) {
  using Source = PoMergeResult::Source;
  constexpr uint32_t kNone = PoMergeResult::kNone;
  // The old messages by msgid, a live one before an obsolete one and each kind in file order:
  // the first of a msgid is the one a new key takes, the others are its twins.
  std::vector<uint32_t> by_msgid(old_messages.size());
  for (uint32_t i = 0; i < by_msgid.size(); ++i) by_msgid[i] = i;
  std::sort(by_msgid.begin(), by_msgid.end(), [&](uint32_t a, uint32_t b) {
    const PoMessage &x = old_messages[a], &y = old_messages[b];
    if (x.msgid != y.msgid) return x.msgid < y.msgid;
    if (x.obsolete != y.obsolete) return !x.obsolete;
    return a < b;
  });
  auto old_of = [&](const std::string& msgid) -> uint32_t {
    auto it = std::lower_bound(by_msgid.begin(), by_msgid.end(), msgid,
                               [&](uint32_t i, const std::string& key) {
                                 return old_messages[i].msgid < key;
                               });
    return it != by_msgid.end() && old_messages[*it].msgid == msgid ? *it : kNone;
  };
  std::vector<char> used(old_messages.size(), 0);
  // An obsolete twin of a live message, or a second one of a msgid: never offered.
  std::vector<char> twin(old_messages.size(), 0);
  for (size_t at = 1; at < by_msgid.size(); ++at) {
    if (old_messages[by_msgid[at]].msgid == old_messages[by_msgid[at - 1]].msgid) {
      twin[by_msgid[at]] = used[by_msgid[at]] = 1;
    }
  }
  PoMergeResult result;
  result.source_from_new = options.source_from_new;
  result.sources.reserve(new_messages.size());
  std::vector<size_t> unmatched;  // positions in result.sources
  for (uint32_t f = 0; f < new_messages.size(); ++f) {
    const uint32_t old = old_of(new_messages[f].msgid);
    Source source;
    source.fresh = f;
    if (old == kNone) {
      unmatched.push_back(result.sources.size());
      result.sources.push_back(source);
      continue;
    }
    used[old] = 1;
    source.old = old;
    result.sources.push_back(source);
    ++result.kept;
  }
  std::vector<uint32_t>().swap(by_msgid);
  // Every old message with a translation to offer, as msgmerge offers them: of a key that is
  // gone, and of one the new version still has (whose translation may suit a sibling key best).
  std::vector<size_t> offered;
  std::vector<std::string> offered_keys;
  if (options.fuzzy_matching) {
    for (size_t i = 0; i < old_messages.size(); ++i) {
      if (twin[i] || old_messages[i].msgstr.empty()) continue;
      offered.push_back(i);
      offered_keys.push_back(old_messages[i].msgid);
    }
  }
  if (!offered.empty()) {
    const FuzzyIndex index = BuildFuzzyIndex(std::move(offered_keys));
    for (size_t at : unmatched) {
      Source& source = result.sources[at];
      const size_t close = FindClosestKey(index, new_messages[source.fresh].msgid);
      if (close == kNoCloseKey) continue;
      source.suggestion = static_cast<uint32_t>(offered[close]);
      used[offered[close]] = 1;
      result.fuzzy.push_back(at);
    }
  }
  for (size_t at : unmatched) {
    if (result.sources[at].suggestion == kNone) result.added.push_back(at);
  }
  for (uint32_t i = 0; i < old_messages.size(); ++i) {
    if (used[i]) continue;
    const PoMessage& old = old_messages[i];
    if (options.drop_obsolete || old.msgstr.empty()) {
      result.dropped.push_back(old.msgid);
      result.dropped_translated += old.msgstr.empty() ? 0 : 1;
      continue;
    }
    Source source;
    source.old = i;
    result.obsolete.push_back(result.sources.size());
    result.sources.push_back(source);
  }
  return result;
}

void MergedMessage(const PoMergeResult& merged, const std::vector<PoMessage>& old_messages,
                   const std::vector<PoMessage>& new_messages, size_t i, PoMessage* message) {
  constexpr uint32_t kNone = PoMergeResult::kNone;
  const PoMergeResult::Source& source = merged.sources[i];
  if (source.fresh == kNone) {  // an obsolete message
    *message = old_messages[source.old];
    message->obsolete = true;
    return;
  }
  const PoMessage& fresh = new_messages[source.fresh];
  if (source.old != kNone) {  // a key the old file has
    *message = old_messages[source.old];
    message->obsolete = false;
    if (merged.source_from_new) TakeSourceNotes(fresh, message);
    return;
  }
  *message = PoMessage();
  message->msgid = fresh.msgid;
  TakeSourceNotes(fresh, message);
  if (source.suggestion == kNone) return;
  const PoMessage& old = old_messages[source.suggestion];
  message->msgstr = old.msgstr;
  message->comments = old.comments;
  message->fuzzy = true;
  message->has_previous = true;
  message->previous = old.msgid;
  if (!merged.source_from_new) TakeSourceNotes(old, message);
}

std::string MergedHeader(const std::string& old_header, const std::string& new_creation_date) {
  if (new_creation_date.empty()) return old_header;
  return PoHeaderWithField(old_header, "POT-Creation-Date", new_creation_date);
}
