// raro-rev dict: show, stats, check, compile, decompile and match over VPHStringDict.
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "raro-rev/Commands.h"
#include "raro-rev/dict/DictCheck.h"
#include "raro-rev/dict/DictEdits.h"
#include "raro-rev/dict/DictFiles.h"
#include "raro-rev/dict/DictOutput.h"
#include "raro-rev/dict/DictSession.h"
#include "raro-rev/text/GbkText.h"
#include "raro-rev/system/ToolFiles.h"

using nlohmann::json;

namespace {

// In text output, each kind of finding shows this many lines; --json lists up to
// kFindingsKeptPerCode of each.
constexpr size_t kFindingsShownPerCode = 20;

// The number is the entry's index in the table, counted from 0, which is the one --entry expects
// back.
void PrintEntry(uint32_t i, const DictEntry& e, bool raw) {
  std::cout << "#" << i << "  " << Shown(EntryText(e.eng), raw) << "\n"
            << "    chi:    " << Shown(EntryText(e.chi), raw) << "\n"
            << "    remark: " << Shown(EntryText(e.remark), raw) << "\n";
}

// Texts are converted to UTF-8 here whatever the options say. The entry number is the same table
// index that PrintEntry shows.
json EntryJson(uint32_t i, const DictEntry& e) {
  return {{"entry", i},
          {"key", GbkToUtf8(EntryText(e.eng))},
          {"chi", GbkToUtf8(EntryText(e.chi))},
          {"remark", GbkToUtf8(EntryText(e.remark))}};
}

// JSON with every text as UTF-8; a byte that is none is replaced rather than failing the output.
std::string JsonText(const json& value, int indent) {
  return value.dump(indent, ' ', false, json::error_handler_t::replace);
}

// The object `head` with one more member, the array `name` of `count` items, each made by
// item(i) and printed as it is made: a list of a million items never stands whole in memory.
template <typename Item>
void PrintJsonWithList(const json& head, const char* name, size_t count, Item item) {
  // The head is dumped as a complete object and then reopened. At indent 2 an object with one
  // member ends in a line break and a brace; cutting those two characters leaves room for a comma
  // and the list as the last member.
  std::string text = JsonText(head, 2);
  text.erase(text.size() - 2);  // the closing "\n}"
  std::cout << text << (head.empty() ? "\n" : ",\n") << "  " << json(name).dump() << ": [";
  // Written 64 KiB at a time: a write per item costs a system call each where standard output
  // is not buffered (a Windows program's, to a device).
  std::string pending;
  // The separator goes before each item, and only the first goes without a comma, so none is left
  // hanging after the last one.
  for (size_t i = 0; i < count; ++i) {
    pending += i == 0 ? "\n    " : ",\n    ";
    pending += JsonText(item(i), -1);
    // The size is tested after a whole item has been added, so an item is never split between two
    // writes, and a write can be somewhat larger than 65536 bytes.
    if (pending.size() >= (size_t{64} << 10)) {
      std::cout.write(pending.data(), static_cast<std::streamsize>(pending.size()));
      pending.clear();
    }
  }
  // Writes what stayed below the limit, which for a short list is all of it. With no items the
  // closing bracket follows the opening one directly, giving [].
  std::cout.write(pending.data(), static_cast<std::streamsize>(pending.size()));
  std::cout << (count == 0 ? "]\n}\n" : "\n  ]\n}\n");
}

const char* MatchMeaning(int32_t result) {
  switch (result) {
    case 1:
      return "goes on";
    case 2:
      return "complete";
    default:
      return "no match";
  }
}

// The entries around the one a lookup finds for `key` that hold it too, in table order.
std::vector<uint32_t> NeighboursWithKey(VPHStringDict& dict, const std::string& key) {
  // An index alone does not count as a hit: FindEntry has to find the key too, otherwise the list
  // is empty. The caller must have made sure that the table is in key order, because the walk
  // below stops at the first neighbour with another key and would miss holders further away.
  const int32_t found = dict.FindEntryIndex(key.c_str());
  if (found < 0 || dict.FindEntry(key.c_str()) == nullptr) return {};
  const std::string wanted = TrimmedKey(key);
  auto holds = [&](uint32_t i) { return TrimmedKey(EntryText(dict.entries[i].eng)) == wanted; };
  // The range includes first and excludes end. If the lookup gives 5 and entries 4 to 6 hold the
  // key, first walks down to 4, end walks up to 7, and the result is 4, 5, 6. The test first > 0
  // has to come before first - 1 is used, since the unsigned index would wrap around at 0.
  uint32_t first = static_cast<uint32_t>(found), end = first + 1;
  while (first > 0 && holds(first - 1)) --first;
  while (end < dict.count && holds(end)) ++end;
  std::vector<uint32_t> holders;
  for (uint32_t i = first; i < end; ++i) holders.push_back(i);
  return holders;
}

}  // namespace

// Text output is printed as entries are found. JSON output is collected in results and written at
// the end, because not_found belongs to the head and must be complete before the list starts. A
// key that is not found does not stop the run: the other entries are still shown, and the command
// fails afterwards with one line that names such keys.
int RunDictShow(const DictOptions& o) {
  DictSession session{"show"};
  VPHStringDict dict;
  DictFormat format;
  // LoadForCommand gets the session and hands back no error text, so there is nothing to pass to
  // FailCommand here.
  if (!LoadForCommand(&session, o.file, &dict, &format)) return kExitFailed;
  std::vector<uint32_t> results;  // the entries to print, in order
  std::vector<std::string> missing;
  std::vector<std::string> missed;  // keys the table holds where the library's lookup misses them
  // With --json these facts go into the head of the object instead, so that standard output holds
  // nothing but JSON.
  if (!o.json) {
    std::cout << o.file << ": " << DictFormatName(format) << " dictionary, "
              << Plural(dict.count, "entry", "entries") << ", data size " << dict.GetDataSize()
              << " bytes\n";
  }
  if (o.keys.empty()) {
    for (uint32_t i = 0; i < dict.count; ++i) {
      if (o.json) {
        results.push_back(i);
      } else {
        PrintEntry(i, dict.entries[i], o.raw);
      }
    }
  }
  // In a table in key order the entries of one key stand together around the one a lookup finds.
  const bool sorted = !o.keys.empty() && IsSortedByKey(dict);
  for (const std::string& arg : o.keys) {
    std::string key, error;
    // An argument that cannot be taken ends the command at once. In text mode the entries of
    // earlier keys have been printed by then; in JSON mode nothing has.
    if (!Taken(arg, o.raw, &key, &error)) return FailCommand(session, error);
    // Every entry that holds the key, not only the one a lookup finds.
    std::vector<uint32_t> holders = sorted ? NeighboursWithKey(dict, key) : EntriesWithKey(dict, key);
    if (holders.empty()) {
      missing.push_back(key);
      continue;
    }
    // This happens only in a table out of key order. For a sorted one NeighboursWithKey returns
    // nothing when FindEntry finds nothing, and the key has already gone to missing. The holders
    // are still printed below, so the user sees the entry that the lookup passes by.
    if (dict.FindEntry(key.c_str()) == nullptr) {
      missed.push_back("'" + Shown(key, o.raw) + "' (entry " + std::to_string(holders.front()) +
                       " holds it)");
    }
    // Nothing removes duplicates, so a key given twice has its entries shown twice.
    for (uint32_t index : holders) {
      if (o.json) {
        results.push_back(index);
      } else {
        PrintEntry(index, dict.entries[index], o.raw);
      }
    }
  }
  if (o.json) {
    json not_found = json::array();
    for (const std::string& key : missing) not_found.push_back(GbkToUtf8(key));
    // The list runs over positions in results, not over the table: with results 4 and 9, k = 1
    // prints entry 9. Keys in missed have no member here and appear only in the failure line.
    PrintJsonWithList({{"file", o.file},
                       {"format", DictFormatName(format)},
                       {"entries", dict.count},
                       {"data_size", dict.GetDataSize()},
                       {"not_found", not_found}},
                      "results", results.size(),
                      [&](size_t k) { return EntryJson(results[k], dict.entries[results[k]]); });
  }
  // One missing key out of three gives "1 of 3 keys not found in", the file and the quoted key.
  // The second part, for missed keys, is joined with a semicolon when both exist; its items
  // already carry their quotes.
  if (!missing.empty() || !missed.empty()) {
    std::string list;
    for (const std::string& key : missing)
      list += (list.empty() ? "'" : ", '") + Shown(key, o.raw) + "'";
    std::string line = missing.empty() ? "" : std::to_string(missing.size()) + " of " +
                                                   Plural(o.keys.size(), "key", "keys") +
                                                   " not found in '" + o.file + "': " + list;
    list.clear();
    for (const std::string& key : missed) list += (list.empty() ? "" : ", ") + key;
    if (!missed.empty()) {
      line += (line.empty() ? "" : "; ") + std::to_string(missed.size()) + " of " +
              Plural(o.keys.size(), "key", "keys") +
              " not found by the library's lookup in '" + o.file + "', shown above: " + list;
    }
    return FailCommand(session, line);
  }
  return FinishCommand(session);
}

int RunDictStats(const DictOptions& o) {
  DictSession session{"stats"};
  VPHStringDict dict;
  DictFormat format;
  if (!LoadForCommand(&session, o.file, &dict, &format)) return kExitFailed;
  // The two counts are independent, so an entry can be in both. Untranslated is the remainder: 10
  // entries of which 7 have a chi_len above 0 leave 3.
  uint32_t translated = 0, remarked = 0;
  for (uint32_t i = 0; i < dict.count; ++i) {
    if (dict.entries[i].chi_len > 0) ++translated;
    if (dict.entries[i].remark_len > 0) ++remarked;
  }
  std::cout << o.file << ": " << Plural(dict.count, "entry", "entries") << ": " << translated
            << " translated, " << dict.count - translated << " untranslated, " << remarked
            << " with a remark\n";
  return FinishCommand(session);
}

int RunDictCheck(const DictOptions& o) {
  DictSession session{"check"};
  DictReport report;
  std::string error;
  // False means that there is no report to print. A dictionary that does not load can still yield
  // one, with loaded false, and goes through the output below.
  if (!CheckDictFile(o.file, &report, &error)) return FailCommand(session, error);
  if (o.json) {
    PrintJsonWithList({{"file", o.file},
                       {"format", DictFormatName(report.format)},
                       {"loaded", report.loaded},
                       {"entries", report.entries},
                       {"errors", report.errors},
                       {"warnings", report.warnings},
                       {"findings_per_code", report.found_per_code},
                       {"findings_not_listed", report.not_kept}},
                      "findings", report.findings.size(), [&](size_t k) {
                        // A negative entry or offset means that the finding has none. It is
                        // written as null, and key follows entry, so every finding has the same
                        // members.
                        const DictFinding& f = report.findings[k];
                        return json{
                            {"level", f.level == FindingLevel::kError ? "error" : "warning"},
                            {"code", f.code},
                            {"entry", f.entry >= 0 ? json(f.entry) : json(nullptr)},
                            {"key", f.entry >= 0 ? json(GbkToUtf8(f.key)) : json(nullptr)},
                            {"offset", f.offset >= 0 ? json(f.offset) : json(nullptr)},
                            {"message", f.what},
                            {"todo", f.todo}};
                      });
  } else {
    std::map<std::string, size_t> shown;
    for (const DictFinding& f : report.findings) {
      // The counter goes up before the comparison, so the first 20 findings of a code are printed
      // and the 21st is the first one skipped. Counting by code keeps a frequent finding from
      // crowding out the others.
      if (++shown[f.code] > kFindingsShownPerCode) continue;
      std::cout << o.file << ": " << (f.level == FindingLevel::kError ? "error" : "warning") << " ("
                << f.code << "): " << DescribeFinding(f) << "; " << f.todo << "\n";
    }
    // The rest is worked out from found_per_code, not from the list, because the list may hold
    // fewer findings than were counted. A code found 23 times ends with "... and 3 more".
    for (const auto& [code, n] : report.found_per_code) {
      if (n <= kFindingsShownPerCode) continue;
      std::cout << o.file << ": ... and " << n - kFindingsShownPerCode << " more (" << code
                << ") findings; --json lists more\n";
    }
    std::cout << o.file << ": " << DictFormatName(report.format) << " dictionary, "
              << (report.loaded ? Plural(report.entries, "entry", "entries") + " checked"
                                : std::string("does not load"))
              << ": " << Plural(report.errors, "error", "errors") << ", "
              << Plural(report.warnings, "warning", "warnings") << "\n";
  }
  // The report is already printed at this point, so the tests decide only how the command ends.
  // Errors come first and fail it with or without --strict; warnings alone fail it only with
  // --strict.
  if (report.errors > 0) {
    return FailCommand(session, "'" + o.file + "' has " + Plural(report.errors, "error", "errors") +
                                    (report.loaded ? "" : " and does not load"));
  }
  if (o.strict && report.warnings > 0) {
    return FailCommand(session, "'" + o.file + "' has " +
                                    Plural(report.warnings, "warning", "warnings") +
                                    " (--strict fails on warnings)");
  }
  return FinishCommand(session);
}

namespace {

// compile and decompile: the dictionary INPUT, whatever its format, written to OUTPUT in `to`.
int ConvertDict(const DictOptions& o, const char* command, DictFormat to, const char* done) {
  DictSession session{command};
  // This has to be set before LoadForWriting, which receives the session but not the options.
  session.allow_errors = o.allow_errors;
  std::string error;
  const ExistingOutput existing = ForOut(o);
  // The output is checked and locked before the dictionary is loaded, so an output that cannot be
  // used stops the command early. The lock is tried only when the check has passed. It is kept in
  // the session, which therefore has to last until WriteDictFile is done.
  if (!CheckOutputFor(o.input, o.output, existing, &error) ||
      !LockOutput(o.output, &session.locks, &error)) {
    return FailCommand(session, error);
  }
  VPHStringDict dict;
  DictFormat format;
  if (!LoadForWriting(&session, o.input, &dict, &format)) return kExitFailed;
  uint32_t reordered = 0;
  // The same value of existing goes to the check above and to the write, so both follow one rule
  // about a file that is already there. reordered starts at 0, and the note about sorting is
  // printed only when the writer raises it.
  if (!WriteDictFile(dict, to, o.output, existing, session.locks, &reordered, &error)) {
    return FailCommand(session, error);
  }
  // Only the binary format sorts what it writes.
  std::cout << done << " " << Plural(dict.count, "entry", "entries") << " into " << o.output;
  if (reordered > 0) std::cout << " (sorted: " << reordered << " stood out of key order)";
  std::cout << std::endl;
  return FinishCommand(session);
}

}  // namespace

// ConvertDict does not compare the input's format with the target, so a binary input is accepted
// here as well and written anew.
int RunDictCompile(const DictOptions& o) {
  return ConvertDict(o, "compile", DictFormat::kBinary, "compiled");
}

int RunDictDecompile(const DictOptions& o) {
  return ConvertDict(o, "decompile", DictFormat::kText, "decompiled");
}

int RunDictMatch(const DictOptions& o) {
  DictSession session{"match"};
  VPHStringDict dict;
  DictFormat format;
  if (!LoadForCommand(&session, o.file, &dict, &format)) return kExitFailed;
  // One buffer serves all the pieces. Each slice is printed before the next call can overwrite it,
  // and the size passed to MatchNextPrefix is exactly the buffer's.
  std::vector<char> output(o.size);
  std::vector<std::string> unmatched;
  for (const std::string& arg : o.keys) {
    std::string piece, error;
    if (!Taken(arg, o.raw, &piece, &error)) return FailCommand(session, error);
    // No position within the key is passed in, so progress from piece to piece has to live in
    // dict. The calls must therefore use this one object and keep the order of the arguments.
    int32_t result = dict.MatchNextPrefix(piece.c_str(), output.data(), o.size);
    std::cout << "'" << Shown(piece, o.raw) << "' -> " << result << " (" << MatchMeaning(result)
              << ")";
    // After a 0 the buffer is not read, since there is no slice to show.
    if (result != 0) std::cout << " '" << Shown(output.data(), o.raw) << "'";
    std::cout << "\n";
    // A 0 does not end the loop, and later pieces are still fed and printed. If the second of
    // three pieces is the only one to get 0, the command fails at the end with "1 piece of 3 got
    // 0" and quotes that piece.
    if (result == 0) unmatched.push_back(piece);
  }
  if (!unmatched.empty()) {
    return FailCommand(session, Plural(unmatched.size(), "piece", "pieces") + " of " +
                                    std::to_string(o.keys.size()) + " got 0, the first '" +
                                    Shown(unmatched.front(), o.raw) + "': it begins no key of '" +
                                    o.file +
                                    "', does not go on with the key, is a whole key, or its "
                                    "slice does not fit --size " +
                                    std::to_string(o.size));
  }
  return FinishCommand(session);
}
