#include "raro-rev/po/PoThreeWay.h"

#include <utility>

#include "raro-rev/dict/MergeOrder.h"

namespace {

// The parts of a message, each compared as a whole.
struct Translation {
  std::string msgstr;
  bool fuzzy = false;
  bool has_previous = false;
  std::string previous;
  bool obsolete = false;
  bool operator==(const Translation& o) const {
    return msgstr == o.msgstr && fuzzy == o.fuzzy && has_previous == o.has_previous &&
           previous == o.previous && obsolete == o.obsolete;
  }
  bool operator!=(const Translation& o) const { return !(*this == o); }
};

Translation TranslationOf(const PoMessage& m) {
  return {m.msgstr, m.fuzzy, m.has_previous, m.previous, m.obsolete};
}

void SetTranslation(const Translation& t, PoMessage* m) {
  m->msgstr = t.msgstr;
  m->fuzzy = t.fuzzy;
  m->has_previous = t.has_previous;
  m->previous = t.previous;
  m->obsolete = t.obsolete;
}

bool SameSourceNotes(const PoMessage& a, const PoMessage& b) {
  static const PoSourceNotes kNone;
  const PoSourceNotes& x = a.notes != nullptr ? *a.notes : kNone;
  const PoSourceNotes& y = b.notes != nullptr ? *b.notes : kNone;
  return x.extracted == y.extracted && x.places == y.places && x.formats == y.formats &&
         x.range_min == y.range_min && x.range_max == y.range_max;
}

bool SameMessage(const PoMessage& a, const PoMessage& b) {
  return TranslationOf(a) == TranslationOf(b) && a.comments == b.comments &&
         SameSourceNotes(a, b);
}

// The three-way pick of one part: 0 ours, 1 theirs, -1 both changed it differently. `base` is
// null when the base lacks the message (both added it).
template <class T>
int Pick(const T* base, const T& ours, const T& theirs) {
  if (ours == theirs) return 0;
  if (base != nullptr && *base == ours) return 1;
  if (base != nullptr && *base == theirs) return 0;
  return -1;
}

// Two sides' texts as msgcat shows them: each behind its marker line, the first with a line end.
std::string BothTexts(const std::string& ours_side, const std::string& ours,
                      const std::string& theirs_side, const std::string& theirs) {
  return ConflictMarker(ours_side) + "\n" + ours + "\n" + ConflictMarker(theirs_side) + "\n" +
         theirs;
}

// The same for comments, which are lines: a side without comments is its marker alone.
std::string BothComments(const std::string& ours_side, const std::string& ours,
                         const std::string& theirs_side, const std::string& theirs) {
  std::string text = ConflictMarker(ours_side);
  if (!ours.empty()) text += "\n" + ours;
  text += "\n" + ConflictMarker(theirs_side);
  if (!theirs.empty()) text += "\n" + theirs;
  return text;
}

// Merges a message both sides have; true when it is a conflict.
bool MergeBoth(const PoMessage* base, const PoMessage& ours, const PoMessage& theirs,
               PoMessage* out, bool* took_theirs) {
  *out = ours;
  bool conflict = false;
  const Translation t_ours = TranslationOf(ours), t_theirs = TranslationOf(theirs);
  const Translation t_base = base != nullptr ? TranslationOf(*base) : Translation();
  const int translation = Pick(base != nullptr ? &t_base : nullptr, t_ours, t_theirs);
  if (translation == 1) {
    SetTranslation(t_theirs, out);
    *took_theirs = true;
  } else if (translation == -1 && ours.msgstr == theirs.msgstr) {
    // One text, marked apart: a fuzzy mark of either side stays, for a review.
    out->fuzzy = ours.fuzzy || theirs.fuzzy;
    const bool* base_obsolete = base != nullptr ? &base->obsolete : nullptr;
    out->obsolete = Pick(base_obsolete, ours.obsolete, theirs.obsolete) == 1 ? theirs.obsolete
                                                                            : ours.obsolete;
    if (!ours.has_previous && theirs.has_previous) {
      out->has_previous = true;
      out->previous = theirs.previous;
    }
    *took_theirs = true;
  } else if (translation == -1) {
    out->msgstr = BothTexts(kOursName, ours.msgstr, kTheirsName, theirs.msgstr);
    out->obsolete = ours.obsolete && theirs.obsolete;
    if (!ours.has_previous && theirs.has_previous) {
      out->has_previous = true;
      out->previous = theirs.previous;
    }
    conflict = true;
  }
  const int comments = Pick(base != nullptr ? &base->comments : nullptr, ours.comments,
                            theirs.comments);
  if (comments == 1) {
    out->comments = theirs.comments;
    *took_theirs = true;
  } else if (comments == -1) {
    out->comments = BothComments(kOursName, ours.comments, kTheirsName, theirs.comments);
    conflict = true;
  }
  if (base != nullptr && SameSourceNotes(*base, ours) && !SameSourceNotes(*base, theirs)) {
    TakeSourceNotes(theirs, out);
    *took_theirs = true;
  }
  // A conflict is a guess to review; gettext keeps that mark on a translation only.
  if (conflict && !out->msgstr.empty()) out->fuzzy = true;
  return conflict;
}

// The message that one side removed and the other (`kept`, of side `kept_side`) changed: kept,
// fuzzy, with the text of the side that removed it shown as gone.
PoMessage RemovedAgainstChanged(const PoMessage& kept, bool kept_is_ours) {
  PoMessage out = kept;
  const std::string gone = std::string(kept_is_ours ? kTheirsName : kOursName) + ": removed";
  out.msgstr = kept_is_ours ? BothTexts(kOursName, kept.msgstr, gone, "")
                            : BothTexts(gone, "", kTheirsName, kept.msgstr);
  out.fuzzy = true;
  out.obsolete = false;
  return out;
}

// The header's msgstr as fields: each line with the name in front of its colon.
struct HeaderLines {
  std::vector<std::string> names, lines;
  bool ends_with_line_end = true;
};

HeaderLines SplitHeader(const std::string& header) {
  HeaderLines h;
  h.ends_with_line_end = header.empty() || header.back() == '\n';
  for (size_t at = 0; at < header.size();) {
    size_t end = header.find('\n', at);
    if (end == std::string::npos) end = header.size();
    std::string line = header.substr(at, end - at);
    at = end + 1;
    const size_t colon = line.find(':');
    h.names.push_back(colon == std::string::npos ? line : line.substr(0, colon));
    h.lines.push_back(std::move(line));
  }
  return h;
}

std::string FieldValue(const std::string& line) {
  const size_t colon = line.find(':');
  if (colon == std::string::npos) return "";
  size_t from = colon + 1;
  while (from < line.size() && line[from] == ' ') ++from;
  return line.substr(from);
}

bool IsDateField(const std::string& name) {
  return name == "PO-Revision-Date" || name == "POT-Creation-Date";
}

PoHeaderEntry MergeHeaders(const PoVersion& base, const PoVersion& ours, const PoVersion& theirs,
                           std::vector<std::string>* choices) {
  const HeaderLines b = SplitHeader(base.header.msgstr), o = SplitHeader(ours.header.msgstr),
                    t = SplitHeader(theirs.header.msgstr);
  const bool theirs_later = PoHeaderField(theirs.header.msgstr, "PO-Revision-Date") >
                            PoHeaderField(ours.header.msgstr, "PO-Revision-Date");
  std::vector<std::string> lines;
  for (const MergeItem& item : MergeOrder(NumberedIdentities(b.names), NumberedIdentities(o.names),
                                          NumberedIdentities(t.names))) {
    const std::string* in_base = item.base != kNotInVersion ? &b.lines[item.base] : nullptr;
    if (item.ours == kNotInVersion || item.theirs == kNotInVersion) {
      // One side alone has it: kept when that side added or changed it, else removed.
      const std::string* kept = item.ours != kNotInVersion     ? &o.lines[item.ours]
                                : item.theirs != kNotInVersion ? &t.lines[item.theirs]
                                                               : nullptr;
      if (kept != nullptr && (in_base == nullptr || *in_base != *kept)) lines.push_back(*kept);
      continue;
    }
    const std::string& line_o = o.lines[item.ours];
    const std::string& line_t = t.lines[item.theirs];
    const int pick = Pick(in_base, line_o, line_t);
    if (pick != -1) {
      lines.push_back(pick == 0 ? line_o : line_t);
      continue;
    }
    const std::string& name = o.names[item.ours];
    const bool take_theirs =
        IsDateField(name) ? FieldValue(line_t) > FieldValue(line_o) : theirs_later;
    lines.push_back(take_theirs ? line_t : line_o);
    choices->push_back(name + " (" + (take_theirs ? kTheirsName : kOursName) + ")");
  }
  PoHeaderEntry header;
  for (size_t i = 0; i < lines.size(); ++i) {
    header.msgstr += lines[i];
    if (i + 1 < lines.size() || o.ends_with_line_end) header.msgstr += "\n";
  }
  const int comments = Pick(&base.header.comments, ours.header.comments, theirs.header.comments);
  header.comments = comments == 1 ? theirs.header.comments : ours.header.comments;
  if (comments == -1) choices->push_back(std::string("the header's comments (") + kOursName + ")");
  const int fuzzy = Pick(&base.header.fuzzy, ours.header.fuzzy, theirs.header.fuzzy);
  header.fuzzy = fuzzy == 1 ? theirs.header.fuzzy : ours.header.fuzzy;
  return header;
}

std::vector<std::string> MessageIdentities(const std::vector<PoMessage>& messages) {
  std::vector<std::string> keys;
  keys.reserve(messages.size());
  for (const PoMessage& m : messages) keys.push_back(m.msgid);
  return NumberedIdentities(keys);
}

}  // namespace

std::string ConflictMarker(const std::string& side) {
  return "#-#-#-#-#  " + side + "  #-#-#-#-#";
}

PoThreeWayResult MergePoVersions(const PoVersion& base, const PoVersion& ours,
                                 const PoVersion& theirs) {
  PoThreeWayResult result;
  result.header = MergeHeaders(base, ours, theirs, &result.header_choices);
  const std::vector<MergeItem> items =
      MergeOrder(MessageIdentities(base.messages), MessageIdentities(ours.messages),
                 MessageIdentities(theirs.messages));
  result.messages.reserve(items.size());
  for (const MergeItem& item : items) {
    const PoMessage* b = item.base != kNotInVersion ? &base.messages[item.base] : nullptr;
    const PoMessage* o = item.ours != kNotInVersion ? &ours.messages[item.ours] : nullptr;
    const PoMessage* t = item.theirs != kNotInVersion ? &theirs.messages[item.theirs] : nullptr;
    if (o != nullptr && t != nullptr) {
      PoMessage merged;
      bool took_theirs = false;
      if (MergeBoth(b, *o, *t, &merged, &took_theirs)) {
        result.conflicts.push_back(result.messages.size());
      } else if (took_theirs) {
        ++result.from_theirs;
      }
      result.messages.push_back(std::move(merged));
      continue;
    }
    const PoMessage* kept = o != nullptr ? o : t;
    if (kept == nullptr) continue;  // both removed it
    if (b == nullptr) {             // one side added it
      if (kept == t) {
        ++result.from_theirs;
        ++result.added_theirs;
      }
      result.messages.push_back(*kept);
    } else if (SameMessage(*b, *kept)) {  // removed on one side, untouched on the other
      ++result.removed;
    } else {
      result.conflicts.push_back(result.messages.size());
      result.messages.push_back(RemovedAgainstChanged(*kept, kept == o));
    }
  }
  return result;
}
