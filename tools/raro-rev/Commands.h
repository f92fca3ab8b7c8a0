// The subcommands of raro-rev. Each returns the process's exit status: 0 when everything it was
// asked to do was done, kExitFailed when something failed or a problem was found (each reported
// on its own line). Errors go to standard error, results to standard output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct RebuildOptions {
  std::string index_in, base_data, root, prefix, index_out, data_out;
  std::string module;  // empty: Raro_REV.so beside the executable
  bool quiet = false;  // keep the library's entry numbers off standard output
  bool ignore_unread = false;  // go on when files in CHS look meant for the pack but go unread
  bool dry_run = false;  // check everything and say what each entry would get; write nothing
  bool list = false;     // name every kept entry in the summary, not the first 10
};
int RunRebuild(const RebuildOptions& options);

struct ListOptions {
  std::string index;
  bool json = false;
};
int RunList(const ListOptions& options);

struct ExtractOptions {
  std::string index, data, root, prefix;
  std::vector<uint32_t> only;  // empty: every entry
  bool skip_existing = false;  // write only the files that are missing
  bool force = false;          // overwrite the files that exist
};
int RunExtract(const ExtractOptions& options);

struct VerifyOptions {
  std::string index, data, root, prefix;  // root and prefix both empty: no replacement check
};
int RunVerify(const VerifyOptions& options);

struct CompactOptions {
  std::string index, data, index_out, data_out;
  bool force = false;  // replace an INDEX_OUT or DATA_OUT that exists
};
int RunCompact(const CompactOptions& options);

struct DictOptions {
  std::string file;    // the dictionary a command reads (text or binary)
  std::string input;   // compile, decompile: the file read; import-po: the PO file
  std::string output;  // compile, decompile, export-po, import-po; add, set, remove, update: --out
  std::vector<std::string> keys;  // show: keys; match: pieces
  std::string key, chi, remark;
  bool has_chi = false;
  bool has_remark = false;
  std::string chi_file;   // add, set: --chi-file (- for standard input)
  std::string keys_file;  // update: KEYS
  std::string base, theirs, merged_name;  // merge: BASE, THEIRS and PATH (OURS is `file`)
  int64_t entry = -1;     // set, remove: --entry, the entry among several with the key
  bool in_place = false;  // add, set, remove: replace FILE, keeping FILE.bak
  bool duplicate = false;       // add: a second entry for a key that is there
  bool force = false;           // replace an existing output
  bool json = false;            // show, check: JSON on standard output
  bool strict = false;          // check: warnings fail too
  bool binary = false;          // import-po: write the binary format
  bool fuzzy = false;           // import-po: take the translations of fuzzy entries
  bool keep_obsolete = false;   // update: keep the keys KEYS no longer has
  bool drop_obsolete = false;   // update, update-po: leave the translations of gone keys out
  bool no_fuzzy_matching = false;  // update-po: no suggestions from close old keys
  bool update_old = false;      // update-po: replace OLD, keeping OLD~ (as msgmerge -U)
  bool quiet = false;           // update, update-po, import-po: the summary only
  bool raw = false;  // texts as GBK bytes, not converted to and from UTF-8
  bool allow_errors = false;  // the commands that write: write texts that are not GBK as they are
  uint32_t size = 4096;  // match: the output buffer's size
};
int RunDictShow(const DictOptions& options);
int RunDictStats(const DictOptions& options);
int RunDictCheck(const DictOptions& options);
int RunDictNew(const DictOptions& options);
int RunDictAdd(const DictOptions& options);
int RunDictSet(const DictOptions& options);
int RunDictRemove(const DictOptions& options);
int RunDictCompile(const DictOptions& options);
int RunDictDecompile(const DictOptions& options);
int RunDictMatch(const DictOptions& options);
int RunDictExportPo(const DictOptions& options);
int RunDictImportPo(const DictOptions& options);
int RunDictUpdate(const DictOptions& options);
int RunDictUpdatePo(const DictOptions& options);
int RunDictMerge(const DictOptions& options);
int RunDictTextconv(const DictOptions& options);
