// The three-way merge of a PO file that two translators changed apart (git's merge of OURS and
// THEIRS from their common BASE), message by message, as a PO editor sees them.
//
// A message is known by its msgid (a file that holds one twice, as an obsolete and a live
// message, pairs them in file order). What a translator changes of it comes in three parts,
// each merged on its own:
// - the translation: msgstr, the fuzzy mark, the "#|" previous msgid and the obsolete mark;
// - the translator comments ("# ...");
// - the source notes that come from the template ("#.", "#:", format flags, range).
// A part one side changed takes that side; both changed it alike, it is taken once. Both
// changed it differently: the translation and the comments are a conflict, shown as msgcat
// shows two files that differ (the message fuzzy, each side's text behind a line
// "#-#-#-#-#  ours  #-#-#-#-#"), which PO editors open and msgfmt --check accepts; two
// translations with the same msgstr and other marks take the fuzzy mark of either and are no
// conflict; the source notes take ours (the next update-po sets them from the template anyway).
// A message one side removed (or made obsolete) and the other changed is a conflict too, kept
// with the changed side's text; one side removed and the other left as it was, it goes.
//
// The result is in ours' order, each message only theirs has behind its neighbour in theirs.
// The header is merged field by field, each field a line "Name: value": a field both changed
// differently takes the later date for PO-Revision-Date and POT-Creation-Date, and for the
// others the side whose PO-Revision-Date is later (ours when it is the same); the header's
// comments and fuzzy mark take ours when both changed them. The header is never a conflict.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "raro-rev/po/PoFiles.h"

// One version of the file; no header (an empty msgstr) and no messages for a BASE that git
// gives empty, when the two sides added the file apart.
struct PoVersion {
  PoHeaderEntry header;
  std::vector<PoMessage> messages;
};

struct PoThreeWayResult {
  PoHeaderEntry header;
  std::vector<PoMessage> messages;
  std::vector<size_t> conflicts;            // positions in `messages` of the conflicts
  size_t from_theirs = 0;                   // messages that took a change of theirs
  size_t added_theirs = 0;                  // of those, messages only theirs has
  size_t removed = 0;                       // messages one side removed and the other kept as was
  std::vector<std::string> header_choices;  // the header fields both changed, and what was taken
};

// The names of the two sides in a conflict's marker lines.
constexpr const char* kOursName = "ours";
constexpr const char* kTheirsName = "theirs";

PoThreeWayResult MergePoVersions(const PoVersion& base, const PoVersion& ours,
                                 const PoVersion& theirs);

// "#-#-#-#-#  ours  #-#-#-#-#": the line in front of one side's text in a conflict.
std::string ConflictMarker(const std::string& side);
