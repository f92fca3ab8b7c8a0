// Carrying the messages of a team's PO file over to the keys of a new game version, as gettext's
// `msgmerge --previous` does: exact keys keep everything, a new key close to an old key (one that
// is gone, or one the new version still has) gets its translation as a fuzzy suggestion (with the old key as "#| msgid"), and the
// translations of keys that are gone stay as obsolete ("#~") messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "raro-rev/po/PoFiles.h"

struct PoMergeOptions {
  bool fuzzy_matching = true;   // suggest the translation of a close old key for a new key
  bool drop_obsolete = false;   // leave the translations of keys that are gone out
  bool source_from_new = true;  // the new messages' source notes ("#.", "#:", format flags)
                                // replace the old ones (the new keys come from a PO or POT file)
};

// What a merge made: where each message to write comes from, and which of them are what. The
// messages are made one at a time by MergedMessage, so that a merge of large files holds the
// two inputs and no third copy of their texts.
struct PoMergeResult {
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  struct Source {
    uint32_t old = kNone;         // the old message it keeps (or, obsolete, is)
    uint32_t fresh = kNone;       // the new key it is; kNone for an obsolete message
    uint32_t suggestion = kNone;  // the old message whose translation it gets, fuzzy
  };
  // The new keys in their order, then the obsolete messages in the old file's order.
  std::vector<Source> sources;
  bool source_from_new = true;
  size_t kept = 0;                     // new keys that were live old keys
  size_t revived = 0;                  // new keys that were obsolete old ones
  std::vector<size_t> fuzzy;           // positions in `sources` of the suggestions
  std::vector<size_t> added;           // of the new keys without a translation
  std::vector<size_t> obsolete;        // of the obsolete messages
  std::vector<std::string> dropped;    // msgids of the gone messages left out
  size_t dropped_translated = 0;       // how many of those had a translation (drop_obsolete)
};

// Merges `old_messages` (a PO file's, obsolete ones included; no plural forms or contexts) with
// the keys of the new version `new_messages` (distinct msgids, their msgstr ignored):
// - a new key that an old message has keeps that message: translation, translator comments,
//   fuzzy mark and "#|"; its source notes come from the new message when source_from_new;
// - otherwise, with fuzzy_matching, the new key gets the translation and translator comments of
//   the closest translated old message whose key is gone (FindClosestKey), marked fuzzy, with
//   that key as its previous msgid; that message then is no obsolete one;
// - otherwise it comes untranslated;
// - an old message whose key is gone and that no suggestion used stays, obsolete, when it has a
//   translation (untranslated ones are left out, as msgmerge leaves them); drop_obsolete leaves
//   them all out.
PoMergeResult MergePoMessages(const PoMessageList& old_messages,
                              const PoMessageList& new_messages, const PoMergeOptions& options);

// Message `i` of the merge `merged` of `old_messages` and `new_messages`, into *message.
void MergedMessage(const PoMergeResult& merged, const PoMessageList& old_messages,
                   const PoMessageList& new_messages, size_t i, PoMessage* message);

// The header of the merged file, as msgmerge makes it: the old file's `old_header`, with the
// Report-Msgid-Bugs-To and POT-Creation-Date of the new keys' file header `new_header` where it
// has them; the fields every PO header has in their usual order (Project-Id-Version first), the
// others after them in the old order. PO-Revision-Date stays: it is the translators' date, which
// a merge does not change.
std::string MergedHeader(const std::string& old_header, const std::string& new_header);
