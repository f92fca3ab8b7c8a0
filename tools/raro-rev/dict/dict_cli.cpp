/*
 * Declares the dict subcommands on a CLI11 app and connects each one to the RunDict function that
 * does its work. The helpers at the top add options that several commands have in common, and
 * AddDict calls them as it builds each command. Parsing writes into one shared DictOptions object,
 * so a field such as file or output holds whatever the chosen command binds to it. The command's
 * callback then runs, tests what cannot be declared as a required option, and stores the exit
 * status. The options and status are held by reference, so both must live until parsing is over.
 */
#include "raro-rev/dict/DictCli.h"

#include <CLI/CLI.hpp>

#include "raro-rev/system/ToolSystem.h"

namespace {

void RawFlag(CLI::App* c, DictOptions& o) {
  // CLI11 runs the function given to each() while it processes the option, before the command's
  // callback, so KeepOutputBytes has been called by the time a RunDict function prints anything.
  c->add_flag("--raw", o.raw, "Texts in and out as GBK bytes, unconverted")
      ->each([](const std::string&) { KeepOutputBytes(); });
}

// Parsing only records the flag and does not look at the output file; the command that writes
// decides with o.force.
void ForceFlag(CLI::App* c, DictOptions& o) {
  c->add_flag("--force", o.force, "Replace the output file if it exists");
}

void QuietFlag(CLI::App* c, DictOptions& o) {
  c->add_flag("--quiet,-q", o.quiet, "Print the summary only, not a line for each message");
}

void AllowErrorsFlag(CLI::App* c, DictOptions& o) {
  c->add_flag("--allow-errors", o.allow_errors,
              "Write the file even when its texts are not GBK (the game shows them as garbage)");
}

// --out NEW or --in-place: RequireEditOutput, in the command's callback, asks for one of them.
void EditOutput(CLI::App* c, DictOptions& o) {
  // The pointer is kept because --out names it in excludes(). CLI11 applies an exclusion in both
  // directions, so giving both options is a parse error in either order, and RequireEditOutput
  // only has to catch the case of neither.
  CLI::Option* in_place =
      c->add_flag("--in-place", o.in_place,
                  "Replace FILE once the new file is written and checked, keeping FILE.bak");
  c->add_option("--out", o.output, "Write a new file (in FILE's format) instead")
      ->excludes(in_place);
  ForceFlag(c, o);
}

// Neither option can be marked required(), because either one alone is enough. The throw comes
// from a callback that CLI11 runs inside parse, so it leaves parse as a ParseError, just as a
// missing required option does.
void RequireEditOutput(const DictOptions& o) {
  if (!o.in_place && o.output.empty()) throw CLI::RequiredError("--out NEW or --in-place");
}

// A path given here does not set has_chi, so the callbacks of add and set test chi_file as well.
void ChiFile(CLI::App* c, DictOptions& o) {
  c->add_option("--chi-file", o.chi_file,
                "Take the Chinese text from this file ('-': standard input), without one line end "
                "at its very end");
}

// The lambda runs long after this function has returned. Its capture still holds, because o is
// itself a reference and the capture refers to the caller's object. has_remark tells a remark
// given as empty text from no remark at all, which the callback of set depends on.
void RemarkOption(CLI::App* c, DictOptions& o) {
  c->add_option("--remark", o.remark, "The remark")->each([&](const std::string&) {
    o.has_remark = true;
  });
}

// Zero has to pass the check, since PrintEntry shows table indexes and the first entry is #0. A
// negative number is refused at parse time.
void EntryOption(CLI::App* c, DictOptions& o) {
  c->add_option("--entry", o.entry, "Which entry, when several hold KEY (the number show prints)")
      ->type_name("N")
      ->check(CLI::NonNegativeNumber.description(""));
}

}  // namespace

// CLI11 fills positional arguments in the order of the add_option calls, so moving those calls
// changes the command line users type. status is written only by the callback that runs; when
// parsing fails, for example on a missing FILE, it keeps the caller's value.
void AddDict(CLI::App& app, DictOptions& o, int& status) {
  CLI::App* dict = app.add_subcommand("dict",
                                      "Show, check, edit, compile and match string dictionaries, "
                                      "and carry them to and from PO files");
  dict->footer(
      "A dictionary file is binary when it starts with the version word 1, text otherwise "
      "(docs/dictionary-format.md). Texts are GBK: printed as UTF-8 and taken from arguments as "
      "UTF-8, unless --raw. A command that writes a dictionary writes a new file, loads it back "
      "and compares it before it takes its name.");
  // Exactly one command must be named, so a bare dict is a parse error. This is also what lets the
  // commands bind the same fields of o: only the chosen one fills them.
  dict->require_subcommand(1);

  CLI::App* show = dict->add_subcommand(
      "show", "Count, data size, and the entries for the keys given (or all of them)");
  show->add_option("FILE", o.file, "The dictionary")->required();
  // KEY is optional: with no keys RunDictShow prints the whole table. As a list it takes the
  // remaining positional arguments, so it has to be added after FILE.
  show->add_option("KEY", o.keys, "Keys to look up, as the library does");
  RawFlag(show, o);
  // excludes() looks --raw up by name at once and throws when the command has no such option yet,
  // so RawFlag must be called before this line. The two cannot go together because EntryJson
  // converts every text to UTF-8.
  show->add_flag("--json", o.json, "Print JSON for scripts (texts as UTF-8)")
      ->excludes("--raw")
      ->each([](const std::string&) { KeepOutputBytes(); });
  show->callback([&] { status = RunDictShow(o); });

  CLI::App* stats = dict->add_subcommand(
      "stats", "How many entries are translated, untranslated, and have a remark");
  stats->add_option("FILE", o.file, "The dictionary")->required();
  stats->callback([&] { status = RunDictStats(o); });

  CLI::App* check = dict->add_subcommand(
      "check", "Find what makes entries unreachable or lost, and what is probably a mistake");
  check->footer(
      "One line a finding: the entry (or byte offset), what is wrong and what to do. Errors: "
      "keys out of order, keys with spaces around them, texts that hold a keyword of the format, "
      "NUL bytes, blocks out of keyword order or lost, texts that are not GBK. Warnings: "
      "duplicate keys, empty translations, UTF-8 texts, LF without CR, translations whose printf "
      "directives differ from the key's. Exit status 1 when there "
      "is an error (or, with --strict, a warning).");
  check->add_option("FILE", o.file, "The dictionary")->required();
  check->add_flag("--json", o.json, "Print JSON for scripts (every finding)")
      ->each([](const std::string&) { KeepOutputBytes(); });
  check->add_flag("--strict", o.strict, "Fail on warnings too");
  check->callback([&] { status = RunDictCheck(o); });

  // The target goes into o.file here, not into o.output as it does for compile and export-po, so
  // that is where RunDictNew finds it.
  CLI::App* create = dict->add_subcommand("new", "Write an empty dictionary that loads");
  create->add_option("FILE", o.file, "The new file")->required();
  create->add_flag("--binary", o.binary, "The binary format (default: text)");
  ForceFlag(create, o);
  create->callback([&] { status = RunDictNew(o); });

  CLI::App* add = dict->add_subcommand("add", "Add an entry, in key order");
  add->add_option("FILE", o.file, "The dictionary")->required();
  add->add_option("KEY", o.key, "The English key")->required();
  // CHI cannot be required, since --chi-file may stand in for it; the callback below makes sure
  // that one of them is there. has_chi records that the argument was given, even when its text is
  // empty.
  add->add_option("CHI", o.chi, "The Chinese text")->each([&](const std::string&) {
    o.has_chi = true;
  });
  // The positional REMARK and --remark write the same two fields. REMARK is reached only after CHI
  // has been filled, so with --chi-file a third word would be taken as CHI, and the remark has to
  // come through --remark.
  add->add_option("REMARK", o.remark, "The remark (default: none)")
      ->each([&](const std::string&) { o.has_remark = true; });
  ChiFile(add, o);
  RemarkOption(add, o);
  add->add_flag("--duplicate", o.duplicate, "Add a second entry when KEY is there already");
  EditOutput(add, o);
  RawFlag(add, o);
  AllowErrorsFlag(add, o);
  add->callback([&] {
    // Both tests run before RunDictAdd, so an incomplete command line touches no file. When the
    // text and the output are both missing, the text is reported.
    if (!o.has_chi && o.chi_file.empty()) throw CLI::RequiredError("CHI or --chi-file");
    RequireEditOutput(o);
    status = RunDictAdd(o);
  });

  CLI::App* set = dict->add_subcommand("set", "Change the Chinese text or the remark of an entry");
  set->add_option("FILE", o.file, "The dictionary")->required();
  set->add_option("KEY", o.key, "The key of the entry")->required();
  set->add_option("--chi", o.chi, "The new Chinese text")->each([&](const std::string&) {
    o.has_chi = true;
  });
  ChiFile(set, o);
  RemarkOption(set, o);
  EntryOption(set, o);
  EditOutput(set, o);
  RawFlag(set, o);
  AllowErrorsFlag(set, o);
  set->callback([&] {
    // One change is enough: --remark alone passes and leaves has_chi false and chi_file empty,
    // which tells RunDictSet that no Chinese text was given.
    if (!o.has_chi && o.chi_file.empty() && !o.has_remark) {
      throw CLI::RequiredError("--chi, --chi-file or --remark");
    }
    RequireEditOutput(o);
    status = RunDictSet(o);
  });

  CLI::App* remove = dict->add_subcommand("remove", "Remove an entry");
  remove->add_option("FILE", o.file, "The dictionary")->required();
  remove->add_option("KEY", o.key, "The key of the entry")->required();
  EntryOption(remove, o);
  EditOutput(remove, o);
  RawFlag(remove, o);
  AllowErrorsFlag(remove, o);
  remove->callback([&] {
    // FILE and KEY are enforced by required(), so the choice of output is all that is left to
    // test.
    RequireEditOutput(o);
    status = RunDictRemove(o);
  });

  CLI::App* compile = dict->add_subcommand(
      "compile", "Write a dictionary in the load-ready binary format, in key order");
  compile->add_option("TXT", o.input, "The dictionary (text, or binary)")->required();
  compile->add_option("BIN", o.output, "The binary file to write (must not exist)")->required();
  ForceFlag(compile, o);
  AllowErrorsFlag(compile, o);
  compile->callback([&] { status = RunDictCompile(o); });

  CLI::App* decompile = dict->add_subcommand(
      "decompile", "Load a binary dictionary and save it as text to a new file");
  decompile->add_option("BIN", o.input, "The binary dictionary")->required();
  decompile->add_option("TXT", o.output, "The text file to write (must not exist)")->required();
  ForceFlag(decompile, o);
  AllowErrorsFlag(decompile, o);
  decompile->callback([&] { status = RunDictDecompile(o); });

  CLI::App* match = dict->add_subcommand(
      "match", "Feed pieces of a key to MatchNextPrefix and print each result and slice");
  match->footer(
      "Results: 1 the key goes on, 2 the piece completed it, 0 no match. Exit status 0 "
      "when no piece got 0.");
  match->add_option("FILE", o.file, "The dictionary")->required();
  // The pieces use the same field as the keys of show, but here at least one is required.
  // RunDictMatch feeds them in command-line order.
  match->add_option("PIECE", o.keys, "The pieces, in order")->required();
  // The range is enforced while parsing, so RunDictMatch can size its buffer straight from o.size:
  // 0 is refused, and 1u << 24 = 16777216 is the largest value let through.
  match->add_option("--size", o.size, "The output buffer's size in bytes, 1 to 16777216")
      ->type_name("BYTES")
      ->check(CLI::Range(1u, 1u << 24).description(""));
  RawFlag(match, o);
  match->callback([&] { status = RunDictMatch(o); });

  CLI::App* export_po = dict->add_subcommand(
      "export-po", "Write the entries as a UTF-8 PO file, for PO editors and translation tools");
  export_po->footer(
      "msgid is the key, msgstr the Chinese text (empty: untranslated), the remark a translator "
      "comment; entries in table order, after a header with charset UTF-8 and Language zh_CN. "
      "Refused, with nothing written, when an entry cannot come back unchanged (see dict "
      "check).");
  export_po->add_option("DICT", o.file, "The dictionary")->required();
  export_po->add_option("OUT", o.output, "The PO file to write (must not exist)")->required();
  ForceFlag(export_po, o);
  AllowErrorsFlag(export_po, o);
  export_po->callback([&] { status = RunDictExportPo(o); });

  CLI::App* import_po =
      dict->add_subcommand("import-po", "Make a dictionary of a PO file's messages, in key order");
  import_po->footer(
      "Texts are converted to GBK. Fuzzy messages come in untranslated unless --fuzzy; obsolete "
      "ones and the header are skipped. Refused, with each message's line and nothing written: "
      "plural forms, a msgctxt, a text GBK cannot write, a key the dictionary cannot hold, a "
      "file that is not UTF-8 (saved as ANSI), and any file gettext itself rejects (duplicate "
      "msgids among them).");
  import_po->add_option("IN", o.input, "The PO file (UTF-8)")->required();
  import_po->add_option("OUT", o.output, "The dictionary to write (must not exist)")->required();
  import_po->add_flag("--binary", o.binary, "Write the binary format (default: text)");
  import_po->add_flag("--fuzzy", o.fuzzy, "Take the translations of fuzzy messages too");
  // Unlike export-po and update, this command takes no --allow-errors, in line with the footer, by
  // which a text GBK cannot write refuses the import.
  QuietFlag(import_po, o);
  ForceFlag(import_po, o);
  import_po->callback([&] { status = RunDictImportPo(o); });

  CLI::App* update = dict->add_subcommand(
      "update", "Carry the translations over to the keys of a new game version");
  update->footer(
      "KEYS is a .pot or .po file, or a text with one key a line (UTF-8). The new dictionary "
      "keeps the entries of keys still in KEYS and adds the new keys untranslated, in key "
      "order, in DICT's format. No translation is lost: those of the keys KEYS no longer has "
      "go, as obsolete messages, to the PO file NEW.obsolete.po beside NEW (named in the "
      "summary; update-po and PO editors read it), unless --keep-obsolete keeps them in NEW or "
      "--drop-obsolete leaves them out. New keys close to a removed key are named: update-po "
      "gives them its translation for review.");
  update->add_option("DICT", o.file, "The dictionary")->required();
  update->add_option("KEYS", o.keys_file, "The keys of the new version")->required();
  // --out is the only way to name the result, so it can be marked required() and the callback
  // needs no test of its own, unlike that of update-po.
  update->add_option("--out", o.output, "The new dictionary (must not exist)")->required();
  // Kept so that --drop-obsolete can exclude it. With neither flag both fields stay false, and
  // that is the third case the footer describes, where the obsolete translations go to
  // NEW.obsolete.po.
  CLI::Option* keep =
      update->add_flag("--keep-obsolete", o.keep_obsolete, "Keep the keys KEYS no longer has");
  update->add_flag("--drop-obsolete", o.drop_obsolete,
                   "Leave the translations of the keys KEYS no longer has out: no "
                   "NEW.obsolete.po")
      ->excludes(keep);
  QuietFlag(update, o);
  ForceFlag(update, o);
  AllowErrorsFlag(update, o);
  update->callback([&] { status = RunDictUpdate(o); });

  CLI::App* update_po = dict->add_subcommand(
      "update-po", "Merge the team's PO file with the keys of a new game version, as msgmerge "
                   "--previous does");
  update_po->footer(
      "OLD is the team's PO file (UTF-8), or a dictionary, read as export-po reads it. KEYS is a "
      ".pot or .po file, or a text with one key a line (UTF-8). NEW holds the keys of KEYS in "
      "their order: a key OLD has keeps its translation, comments and flags; a new key close "
      "to a translated key of OLD (gone or still there, as msgmerge offers them) gets that "
      "translation marked fuzzy, with the old key as '#| "
      "msgid'; the translations of the keys that are gone follow as obsolete '#~' messages. The "
      "header stays OLD's, with the Report-Msgid-Bugs-To and POT-Creation-Date of KEYS where it "
      "has them, its fields in msgmerge's order. --update writes NEW over OLD, keeping OLD~.");
  update_po->add_option("OLD", o.file, "The team's PO file, or a dictionary")->required();
  update_po->add_option("KEYS", o.keys_file, "The keys of the new version")->required();
  // This plays the part of --in-place but sets o.update_old, which RequireEditOutput does not look
  // at, so the callback below has its own test for a missing output.
  CLI::Option* update_old = update_po->add_flag(
      "--update", o.update_old,
      "Replace OLD (a PO file) once the merge is written and checked, keeping it as OLD~, as "
      "msgmerge -U does");
  update_po->add_option("--out", o.output, "The new PO file (must not exist)")
      ->excludes(update_old);
  update_po->add_flag("--drop-obsolete", o.drop_obsolete,
                      "Leave the messages of the keys that are gone out");
  update_po->add_flag("--no-fuzzy-matching", o.no_fuzzy_matching,
                      "No suggestions from close old keys: new keys come untranslated");
  QuietFlag(update_po, o);
  ForceFlag(update_po, o);
  AllowErrorsFlag(update_po, o);
  update_po->callback([&] {
    if (!o.update_old && o.output.empty()) throw CLI::RequiredError("--out NEW or --update");
    status = RunDictUpdatePo(o);
  });

  CLI::App* merge = dict->add_subcommand(
      "merge", "Merge two versions of a PO file or a dictionary, as git's merge driver");
  merge->footer(
      "The form of git's merge driver (merge.raro-rev.driver \"raro-rev dict merge %O %A %B %P\"): "
      "the merge is written over OURS. Messages (entries) are known by their msgid (key); a "
      "translation, a comment or a remark one side changed takes that side. Where both changed "
      "it differently, or one side removed what the other changed, the file shows both: a PO "
      "message fuzzy, both translations behind the lines '#-#-#-#-#  ours  #-#-#-#-#' and "
      "'#-#-#-#-#  theirs  #-#-#-#-#', as msgcat marks them; a dictionary's text both texts "
      "behind the same lines. Exit status 1 when there is a conflict, so that git reports it.");
  // These four positional arguments stand in the order of %O %A %B %P in the driver line above and
  // must keep it. PATH is not required, so the command also runs with three files.
  merge->add_option("BASE", o.base, "The common ancestor (git's %O; empty: none)")->required();
  // OURS is an input and also the place of the result, so merge declares no output option and no
  // --force.
  merge->add_option("OURS", o.file, "Our version, which the merge replaces (git's %A)")
      ->required();
  merge->add_option("THEIRS", o.theirs, "Their version (git's %B)")->required();
  merge->add_option("PATH", o.merged_name,
                    "The file's name in the work tree, for the messages (git's %P)");
  merge->callback([&] { status = RunDictMerge(o); });

  CLI::App* textconv = dict->add_subcommand(
      "textconv", "Print a dictionary for git diff: UTF-8, one entry a block, in key order");
  textconv->footer(
      "For git's diff.raro-rev.textconv: each entry as three lines (key, chi, remark; control "
      "characters escaped, a line end as \\r\\n) and a blank line, the entries in key order "
      "(those of one key in the file's order).");
  // git calls a textconv program with one file name and reads its standard output, so FILE is the
  // only argument.
  textconv->add_option("FILE", o.file, "The dictionary (text or binary)")->required();
  textconv->callback([&] { status = RunDictTextconv(o); });
}
