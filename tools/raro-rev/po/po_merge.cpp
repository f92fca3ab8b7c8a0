#include "tools/raro-rev/po/PoMerge.h"

#include <unordered_map>

#include "tools/raro-rev/po/FuzzyMatch.h"

PoMergeResult MergePoMessages(const std::vector<PoMessage>& old_messages,
                              const std::vector<PoMessage>& new_messages,
                              const PoMergeOptions& options) {
  std::unordered_map<std::string, size_t> old_of;  // msgid -> old message; a live one wins
  for (size_t i = 0; i < old_messages.size(); ++i) {
    auto [it, fresh] = old_of.emplace(old_messages[i].msgid, i);
    if (!fresh && old_messages[it->second].obsolete && !old_messages[i].obsolete) it->second = i;
  }
  std::vector<char> used(old_messages.size(), 0);
  PoMergeResult result;
  result.messages.reserve(new_messages.size());
  std::vector<size_t> unmatched;  // positions in result.messages
  for (const PoMessage& fresh : new_messages) {
    auto it = old_of.find(fresh.msgid);
    if (it == old_of.end()) {
      PoMessage m;
      m.msgid = fresh.msgid;
      TakeSourceNotes(fresh, &m);
      unmatched.push_back(result.messages.size());
      result.messages.push_back(std::move(m));
      continue;
    }
    used[it->second] = 1;
    PoMessage m = old_messages[it->second];
    m.obsolete = false;
    if (options.source_from_new) TakeSourceNotes(fresh, &m);
    result.messages.push_back(std::move(m));
    ++result.kept;
  }
  // Every old message with a translation to offer, as msgmerge offers them: of a key that is
  // gone, and of one the new version still has (whose translation may suit a sibling key best).
  std::vector<char> twin(old_messages.size(), 0);
  for (size_t i = 0; i < old_messages.size(); ++i) {
    auto it = old_of.find(old_messages[i].msgid);
    if (it->second != i) twin[i] = used[i] = 1;  // an obsolete twin of a live message: never offered
  }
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
      PoMessage& m = result.messages[at];
      const size_t close = FindClosestKey(index, m.msgid);
      if (close == kNoCloseKey) continue;
      const PoMessage& old = old_messages[offered[close]];
      m.msgstr = old.msgstr;
      m.comments = old.comments;
      m.fuzzy = true;
      m.has_previous = true;
      m.previous = old.msgid;
      if (!options.source_from_new) TakeSourceNotes(old, &m);
      used[offered[close]] = 1;
      result.fuzzy.push_back(at);
    }
  }
  for (size_t at : unmatched) {
    if (result.messages[at].msgstr.empty()) result.added.push_back(at);
  }
  for (size_t i = 0; i < old_messages.size(); ++i) {
    if (used[i]) continue;
    const PoMessage& old = old_messages[i];
    if (options.drop_obsolete || old.msgstr.empty()) {
      result.dropped.push_back(old.msgid);
      result.dropped_translated += old.msgstr.empty() ? 0 : 1;
      continue;
    }
    PoMessage m = old;
    m.obsolete = true;
    result.obsolete.push_back(result.messages.size());
    result.messages.push_back(std::move(m));
  }
  return result;
}

std::string MergedHeader(const std::string& old_header, const std::string& new_creation_date) {
  if (new_creation_date.empty()) return old_header;
  return PoHeaderWithField(old_header, "POT-Creation-Date", new_creation_date);
}
