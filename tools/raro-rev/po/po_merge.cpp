#include "raro-rev/po/PoMerge.h"

#include <algorithm>
#include <cstring>
#include <memory>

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
    const int order = old_messages.msgid_view(a).compare(old_messages.msgid_view(b));
    if (order != 0) return order < 0;
    if (old_messages.obsolete(a) != old_messages.obsolete(b)) return !old_messages.obsolete(a);
    return a < b;
  });
  auto old_of = [&](std::string_view msgid) -> uint32_t {
    auto it = std::lower_bound(by_msgid.begin(), by_msgid.end(), msgid,
                               [&](uint32_t i, std::string_view key) {
                                 return old_messages.msgid_view(i) < key;
                               });
    return it != by_msgid.end() && old_messages.msgid_view(*it) == msgid ? *it : kNone;
  };
  std::vector<char> used(old_messages.size(), 0);
  // An obsolete twin of a live message, or a second one of a msgid: never offered.
  std::vector<char> twin(old_messages.size(), 0);
  for (size_t at = 1; at < by_msgid.size(); ++at) {
    if (old_messages.msgid_view(by_msgid[at]) == old_messages.msgid_view(by_msgid[at - 1])) {
      twin[by_msgid[at]] = used[by_msgid[at]] = 1;
    }
  }
  PoMergeResult result;
  result.source_from_new = options.source_from_new;
  result.sources.reserve(new_messages.size());
  std::vector<size_t> unmatched;  // positions in result.sources
  for (uint32_t f = 0; f < new_messages.size(); ++f) {
    const uint32_t old = old_of(new_messages.msgid_view(f));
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
    ++(old_messages.obsolete(old) ? result.revived : result.kept);
  }
  std::vector<uint32_t>().swap(by_msgid);
  // Every old message with a translation to offer, as msgmerge offers them: of a key that is
  // gone, and of one the new version still has (whose translation may suit a sibling key best).
  std::vector<uint32_t> offered;
  // Their keys are viewed where the old list holds them, which stays unchanged while the index
  // lives.
  std::vector<std::string_view> offered_keys;
  if (options.fuzzy_matching) {
    size_t count = 0;
    for (size_t i = 0; i < old_messages.size(); ++i) {
      count += twin[i] || !old_messages.HasTranslation(i) ? 0 : 1;
    }
    offered.reserve(count);
    offered_keys.reserve(count);
    for (size_t i = 0; i < old_messages.size(); ++i) {
      if (twin[i] || !old_messages.HasTranslation(i)) continue;
      offered.push_back(static_cast<uint32_t>(i));
      offered_keys.push_back(old_messages.msgid_view(i));
    }
  }
  if (!offered.empty()) {
    const FuzzyIndex index = BuildFuzzyIndexOver(std::move(offered_keys));
    std::vector<std::string_view> wanted;
    wanted.reserve(unmatched.size());
    for (size_t at : unmatched) wanted.push_back(new_messages.msgid_view(result.sources[at].fresh));
    const std::vector<size_t> closest = FindClosestKeys(index, wanted);
    for (size_t u = 0; u < unmatched.size(); ++u) {
      Source& source = result.sources[unmatched[u]];
      const size_t close = closest[u];
      if (close == kNoCloseKey) continue;
      source.suggestion = offered[close];
      used[offered[close]] = 1;
      result.fuzzy.push_back(unmatched[u]);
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
    // As msgmerge keeps an obsolete message: the source's places and comments are gone with
    // its key, its flags stay.
    if (message->notes != nullptr &&
        (!message->notes->extracted.empty() || !message->notes->places.empty())) {
      if (message->notes->formats.empty() && message->notes->range_min < 0) {
        message->notes = nullptr;
      } else {
        auto notes = std::make_shared<PoSourceNotes>(*message->notes);
        notes->extracted.clear();
        notes->places.clear();
        message->notes = std::move(notes);
      }
    }
    return;
  }
  PoMessage fresh;
  new_messages.Get(source.fresh, &fresh);
  if (source.old != kNone) {  // a key the old file has
    old_messages.Get(source.old, message);
    message->obsolete = false;
    if (merged.source_from_new) TakeSourceNotes(fresh, message);
    // As msgmerge keeps them: an untranslated message is no guess to review (gettext writes no
    // fuzzy mark on it), and the key a translation was made for is told only of a fuzzy one.
    if (message->msgstr.empty()) message->fuzzy = false;
    if (!message->fuzzy) {
      message->has_previous = false;
      message->previous.clear();
    }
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

std::string MergedHeader(const std::string& old_header, const std::string& new_header) {
  // The fields as msgmerge writes them: the ones every PO header has in their usual order (the
  // new keys' Report-Msgid-Bugs-To and POT-Creation-Date where they have them), then the others
  // in the old file's order.
  static const char* const kOrder[] = {
      "Project-Id-Version:", "Report-Msgid-Bugs-To:", "POT-Creation-Date:", "PO-Revision-Date:",
      "Last-Translator:", "Language-Team:", "Language:", "MIME-Version:", "Content-Type:",
      "Content-Transfer-Encoding:"};
  constexpr size_t kKnown = sizeof(kOrder) / sizeof(kOrder[0]);
  auto known = [&](const std::string& line) -> size_t {
    for (size_t k = 0; k < kKnown; ++k) {
      if (line.compare(0, strlen(kOrder[k]), kOrder[k]) == 0) return k;
    }
    return kKnown;
  };
  std::string fields[kKnown];
  bool has[kKnown] = {};
  std::string rest;
  for (size_t at = 0; at < old_header.size();) {
    size_t end = old_header.find('\n', at);
    end = end == std::string::npos ? old_header.size() : end + 1;
    std::string line = old_header.substr(at, end - at);
    at = end;
    if (line.back() != '\n') line += '\n';
    const size_t k = known(line);
    if (k == kKnown) {
      rest += line;
    } else {
      fields[k] = line;
      has[k] = true;
    }
  }
  for (const char* name : {"Report-Msgid-Bugs-To", "POT-Creation-Date"}) {
    const std::string value = PoHeaderField(new_header, name);
    if (value.empty()) continue;
    const size_t k = known(std::string(name) + ":");
    fields[k] = std::string(name) + ": " + value + "\n";
    has[k] = true;
  }
  std::string header;
  for (size_t k = 0; k < kKnown; ++k) {
    if (has[k]) header += fields[k];
  }
  return header + rest;
}
