// raro-rev: rebuild, inspect and extract CHS resource packs, and work with string dictionaries.
#include <CLI/CLI.hpp>

#include <exception>
#include <iostream>
#include <new>
#include <string>

#include "raro-rev/CommandDocs.h"
#include "raro-rev/Commands.h"
#include "raro-rev/dict/DictCli.h"
#include "raro-rev/system/InFlight.h"
#include "raro-rev/system/StandardOutput.h"
#include "raro-rev/system/ToolFiles.h"
#include "raro-rev/system/ToolSystem.h"

namespace {

// The deepest subcommand that was named, for the "see --help" hint.
std::string CommandPath(CLI::App* app) {
  std::string path = app->get_name();
  for (CLI::App* sub = app; sub != nullptr;) {
    std::vector<CLI::App*> parsed = sub->get_subcommands();
    sub = parsed.empty() ? nullptr : parsed.front();
    if (sub != nullptr) path += " " + sub->get_name();
  }
  return path;
}

// The word that stands where a subcommand is expected but names none; empty when there is none.
std::string UnknownSubcommand(CLI::App* app, int argc, char** argv) {
  auto all = [](CLI::App*) { return true; };
  CLI::App* level = app;
  for (int at = 1; at < argc; ++at) {
    std::string word = argv[at];
    std::vector<CLI::App*> subs = level->get_subcommands(all);
    if (subs.empty() || (!word.empty() && word[0] == '-')) return "";
    CLI::App* next = nullptr;
    for (CLI::App* sub : subs) {
      if (sub->get_name() == word) next = sub;
    }
    if (next == nullptr) return word;
    level = next;
  }
  return "";
}

// The one sentence on ROOT and PREFIX, for every command that takes both.
constexpr char kRootPrefix[] =
    "ROOT is the folder that holds CHS/, PREFIX the middle part of the replacement-file names: "
    "rebuild, extract and verify all take ROOT before PREFIX.";

void AddRebuild(CLI::App& app, RebuildOptions& o, int& status) {
  CLI::App* c = app.add_subcommand("rebuild", "Rebuild a pack with the module, as a host does");
  c->footer(
      std::string("Calls the module's _0195_Compress_CHS_02. For entry i it reads "
                  "ROOT/CHS/PREFIX-%08Xh (PREFIX-%08Xh-un for a raw resource), writes it into "
                  "DATA_OUT (LZO1X-1 compressed unless raw) from the offset BASE_DATA's size "
                  "gives on, and writes the new index to INDEX_OUT. Entries without a "
                  "replacement file keep their record. ") +
      kRootPrefix +
      " Before the call it refuses a missing CHS folder, files in it that look meant for the "
      "pack but that no entry reads, a folder with no replacement at all, and one file named "
      "in two roles; one rebuild at a time writes into a data file. Exit status 0 when the "
      "rebuild finished and its data and index agree, 1 otherwise (with INDEX_OUT and DATA_OUT "
      "as they were).");
  c->add_option("INDEX_IN", o.index_in, "The pack index to read")->required();
  c->add_option("BASE_DATA", o.base_data,
                "The file whose size is the offset where new bytes start (usually the data file "
                "itself)")
      ->required();
  c->add_option("ROOT", o.root, "The folder that holds the CHS folder")->required();
  c->add_option("PREFIX", o.prefix, "The middle part of the replacement-file names")->required();
  c->add_option("INDEX_OUT", o.index_out, "Where the new index is written (replaced)")
      ->required();
  c->add_option("DATA_OUT", o.data_out,
                "The data file the new resources are written into (never truncated)")
      ->required();
  c->add_option("--module", o.module, "The module to load (default: Raro_REV.so beside raro-rev)");
  c->add_flag("--quiet", o.quiet,
              "Keep the library's per-entry numbers off standard output (the progress line on "
              "standard error and the summary stay)");
  c->add_flag("--ignore-unread", o.ignore_unread,
              "Rebuild even when files in CHS look meant for the pack but no entry reads them");
  c->add_flag("--dry-run", o.dry_run,
              "Make every check and print the file each entry would read; write nothing");
  c->add_flag("--list", o.list, "Name every kept entry in the summary, not only the first 10");
  c->callback([&] { status = RunRebuild(o); });
}

void AddList(CLI::App& app, ListOptions& o, int& status) {
  CLI::App* c = app.add_subcommand("list", "List the records of a pack index");
  c->footer("One row a record: entry, name_a, name_b, kind (LZO or raw), flag bits, unpacked "
            "size, data offset, stored size; then a total line.");
  c->add_option("INDEX", o.index, "The pack index")->required();
  c->add_flag("--json", o.json, "Print JSON for scripts")
      ->each([](const std::string&) { KeepOutputBytes(); });
  c->callback([&] { status = RunList(o); });
}

void AddExtract(CLI::App& app, ExtractOptions& o, int& status) {
  CLI::App* c =
      app.add_subcommand("extract", "Write every resource to the file the rebuild reads back");
  c->footer(
      std::string("Writes entry i to ROOT/CHS/PREFIX-%08Xh (PREFIX-%08Xh-un for a raw "
                  "resource), LZO streams expanded and checked against their unpacked size. ") +
      kRootPrefix +
      " When any of the files exists already, nothing is written and they are listed, unless "
      "--skip-existing or --force. A damaged record is reported and skipped; exit status 0 "
      "only when every resource asked for was written or kept.");
  c->add_option("INDEX", o.index, "The pack index")->required();
  c->add_option("DATA", o.data, "The pack data file")->required();
  c->add_option("ROOT", o.root, "The folder to hold the CHS folder (created)")->required();
  c->add_option("PREFIX", o.prefix, "The middle part of the replacement-file names")->required();
  c->add_option("--only", o.only, "Only these entries (N[,N...])")
      ->delimiter(',')
      ->check(CLI::Validator(
          [](std::string& n) { return n.empty() ? std::string("an entry number is missing") : ""; },
          "N"));
  CLI::Option* skip = c->add_flag("--skip-existing", o.skip_existing,
                                  "Write only the files that are missing; keep the others");
  CLI::Option* force = c->add_flag("--force", o.force, "Replace the files that exist, keeping each that differs as NAME.bak");
  skip->excludes(force);
  c->callback([&] { status = RunExtract(o); });
}

void AddVerify(CLI::App& app, VerifyOptions& o, int& status) {
  CLI::App* c = app.add_subcommand("verify", "Check a pack's records, streams and resources");
  c->footer(
      std::string("Checks that every record's range lies inside DATA and every LZO stream "
                  "expands to exactly its unpacked size; with ROOT and PREFIX also that every "
                  "resource equals its replacement file (entries without one are counted, not "
                  "failed). ") +
      kRootPrefix +
      " One line a problem, then a summary with the bytes of DATA no record points at; exit "
      "status 0 only when there was no problem.");
  c->add_option("INDEX", o.index, "The pack index")->required();
  c->add_option("DATA", o.data, "The pack data file")->required();
  CLI::Option* root = c->add_option("ROOT", o.root, "The folder that holds the CHS folder");
  CLI::Option* prefix = c->add_option("PREFIX", o.prefix, "The replacement-file name prefix");
  root->needs(prefix);
  c->callback([&] { status = RunVerify(o); });
}

void AddCompact(CLI::App& app, CompactOptions& o, int& status) {
  CLI::App* c = app.add_subcommand(
      "compact", "Write a pack whose data file holds only the bytes its records point at");
  c->footer(
      "Copies the bytes the records of INDEX point at from DATA into DATA_OUT, in the order of "
      "the records (records that share bytes go on sharing them), and writes INDEX_OUT pointing "
      "into it; prints the bytes reclaimed. INDEX_OUT may name INDEX; DATA_OUT must be a new "
      "file. Existing outputs are replaced only with --force (INDEX_OUT naming INDEX is replaced "
      "without it).");
  c->add_option("INDEX", o.index, "The pack index")->required();
  c->add_option("DATA", o.data, "The pack data file")->required();
  c->add_option("INDEX_OUT", o.index_out, "The new index")->required();
  c->add_option("DATA_OUT", o.data_out, "The new data file")->required();
  c->add_flag("--force", o.force, "Replace INDEX_OUT and DATA_OUT if they exist");
  c->callback([&] { status = RunCompact(o); });
}

}  // namespace

int main(int argc, char** argv) {
  InstallInterruptHandlers();
  SetUpTextOutput();
  OpenFilesInBinaryMode();
  // The arguments in the tool's own form (UTF-8 on Windows), for the parser and the hints.
  std::vector<std::string> words = CommandLineArguments(argc, argv);
  std::vector<char*> word_pointers;
  for (std::string& word : words) word_pointers.push_back(&word[0]);
  word_pointers.push_back(nullptr);
  argc = static_cast<int>(words.size());
  argv = word_pointers.data();

  CLI::App app{
      "raro-rev: rebuild, list, extract, verify and compact CHS resource packs, and work with "
      "string dictionaries.",
      "raro-rev"};
  app.footer(kRootPrefix);
  app.set_version_flag("--version", "raro-rev " RARO_REV_VERSION);
  app.require_subcommand(1);
  // Options are "--name" everywhere; a word starting with '/' is a path, also on Windows.
  app.allow_windows_style_options(false);

  int status = kExitOk;
  RebuildOptions rebuild;
  ListOptions list;
  ExtractOptions extract;
  VerifyOptions verify;
  CompactOptions compact;
  DictOptions dict;
  AddRebuild(app, rebuild, status);
  AddList(app, list, status);
  AddExtract(app, extract, status);
  AddVerify(app, verify, status);
  AddCompact(app, compact, status);
  AddDict(app, dict, status);
  AddHelpDocs(app, RARO_REV_VERSION, status);
  PlainPlaceholders(app);

  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ParseError& e) {
    std::string unknown = UnknownSubcommand(&app, argc, argv);
    std::string what = unknown.empty() ? e.what() : "unknown command '" + unknown + "'";
    PrintError(what + " (see '" + CommandPath(&app) + " --help')");
    return kExitUsage;
  } catch (const std::bad_alloc&) {
    // The locks of the command, on their way out, have undone what it had in flight while they
    // were still held (CommandLocks); what a command without locks left is undone here.
    UndoInFlight();
    PrintError("out of memory");
    return kExitFailed;
  } catch (const std::exception& e) {
    UndoInFlight();
    PrintError(e.what());
    return kExitFailed;
  }
  // Printed output that did not arrive (a full disk, a closed pipe) fails the command; one that
  // failed already has said why.
  std::string lost;
  if (status == kExitOk && !StandardOutputWritten(&lost)) {
    UndoInFlight();
    PrintError(lost);
    return kExitFailed;
  }
  UndoInFlight();
  return status;
}
