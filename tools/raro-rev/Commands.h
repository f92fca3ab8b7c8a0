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
  std::string file;   // show, add, match: the dictionary, text or binary
  std::string input;  // compile, decompile
  std::string output;
  std::vector<std::string> keys;  // show: keys; match: pieces
  std::string key, chi, remark;
  bool has_remark = false;
  bool raw = false;  // texts as GBK bytes, not converted to and from UTF-8
  uint32_t size = 4096;  // match: the output buffer's size
};
int RunDictShow(const DictOptions& options);
int RunDictAdd(const DictOptions& options);
int RunDictCompile(const DictOptions& options);
int RunDictDecompile(const DictOptions& options);
int RunDictMatch(const DictOptions& options);
