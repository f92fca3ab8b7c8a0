#include "raro-rev/po/PoMerge.h"

#include <algorithm>

#include "raro-rev/po/FuzzyMatch.h"

PoMergeResult MergePoMessages(const PoMessageList& old_messages,
                              const PoMessageList& new_messages, const PoMergeOptions& options) {
  using Source = PoMergeResult::Source;
  constexpr uint32_t kNone = PoMergeResult::kNone;
  // The old messages by msgid, a live one before an obsolete one and each kind in file order:
  // the first of a msgid is the one a new key takes, the others are its twins.
  std::vector<uint32_t> by_msgid(old_messages.size());
  for (uint32_t i = 0; i < by_msgid.size(); ++i) by_msgid[i] = i;
  std::sort(by_msgid.begin(), by_msgid.end(), [&](uint32_t a, uint32_t b) {
    const int order = old_messages.msgid(a).compare(old_messages.msgid(b));
    if (order != 0) return order < 0;
    if (old_messages.obsolete(a) != old_messages.obsolete(b)) return !old_messages.obsolete(a);
    return a < b;
  });
  auto old_of = [&](const std::string& msgid) -> uint32_t {
    auto it = std::lower_bound(by_msgid.begin(), by_msgid.end(), msgid,
                               [&](uint32_t i, const std::string& key) {
                                 return old_messages.msgid(i) < key;
                               });
    return it != by_msgid.end() && old_messages.msgid(*it) == msgid ? *it : kNone;
  };
  std::vector<char> used(old_messages.size(), 0);
  // An obsolete twin of a live message, or a second one of a msgid: never offered.
  std::vector<char> twin(old_messages.size(), 0);
  for (size_t at = 1; at < by_msgid.size(); ++at) {
    if (old_messages.msgid(by_msgid[at]) == old_messages.msgid(by_msgid[at - 1])) {
      twin[by_msgid[at]] = used[by_msgid[at]] = 1;
    }
  }
  PoMergeResult result;
  result.source_from_new = options.source_from_new;
  result.sources.reserve(new_messages.size());
  std::vector<size_t> unmatched;  // positions in result.sources
  for (uint32_t f = 0; f < new_messages.size(); ++f) {
    const uint32_t old = old_of(new_messages.msgid(f));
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
      if (twin[i] || !old_messages.HasTranslation(i)) continue;
      offered.push_back(i);
      offered_keys.push_back(old_messages.msgid(i));
    }
  }
  if (!offered.empty()) {
    const FuzzyIndex index = BuildFuzzyIndex(std::move(offered_keys));
    for (size_t at : unmatched) {
      Source& source = result.sources[at];
      const size_t close = FindClosestKey(index, new_messages.msgid(source.fresh));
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
    if (options.drop_obsolete || !old_messages.HasTranslation(i)) {
      result.dropped.push_back(old_messages.msgid(i));
      result.dropped_translated += old_messages.HasTranslation(i) ? 1 : 0;
      continue;
    }
    Source source;
    source.old = i;
    result.obsolete.push_back(result.sources.size());
    result.sources.push_back(source);
  }
  return result;
}

void MergedMessage(const PoMergeResult& merged, const PoMessageList& old_messages,
                   const PoMessageList& new_messages, size_t i, PoMessage* message) {
  constexpr uint32_t kNone = PoMergeResult::kNone;
  const PoMergeResult::Source& source = merged.sources[i];
  if (source.fresh == kNone) {  // an obsolete message
    old_messages.Get(source.old, message);
    message->obsolete = true;
    return;
  }
  PoMessage fresh;
  new_messages.Get(source.fresh, &fresh);
  if (source.old != kNone) {  // a key the old file has
    old_messages.Get(source.old, message);
    message->obsolete = false;
    if (merged.source_from_new) TakeSourceNotes(fresh, message);
    return;
  }
  *message = PoMessage();
  message->msgid = std::move(fresh.msgid);
  TakeSourceNotes(fresh, message);
  if (source.suggestion == kNone) return;
  PoMessage old;
  old_messages.Get(source.suggestion, &old);
  message->msgstr = std::move(old.msgstr);
  message->comments = std::move(old.comments);
  message->fuzzy = true;
  message->has_previous = true;
  message->previous = std::move(old.msgid);
  if (!merged.source_from_new) TakeSourceNotes(old, message);
}

std::string MergedHeader(const std::string& old_header, const std::string& new_creation_date) {
  if (new_creation_date.empty()) return old_header;
  return PoHeaderWithField(old_header, "POT-Creation-Date", new_creation_date);
}
