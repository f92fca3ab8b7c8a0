// raro-rev dict: show, add, compile, decompile and match over VPHStringDict.
#include <iostream>
#include <string>
#include <vector>

#include "tools/raro-rev/BinaryDictWriter.h"
#include "tools/raro-rev/Commands.h"
#include "tools/raro-rev/DictFiles.h"
#include "tools/raro-rev/GbkText.h"
#include "tools/raro-rev/ToolFiles.h"
#include "tools/raro-rev/ToolSystem.h"

namespace {

// A GBK text as it is printed: raw, or as UTF-8 with control bytes escaped.
std::string Shown(const std::string& gbk, bool raw) {
  // Conversion comes before escaping: EscapeControls works byte by byte and leaves bytes from 0x80
  // up alone, which keeps UTF-8 sequences whole. Raw output skips both steps.
  return raw ? gbk : EscapeControls(GbkToUtf8(gbk));
}

// A command-line text as the dictionary holds it. Raw, it is the bytes the system hands a
// program: as they came on POSIX, in the ANSI code page on Windows (GBK on a Chinese system).
bool Taken(const std::string& arg, bool raw, std::string* gbk, std::string* error) {
  if (!raw) return Utf8ToGbk(arg, gbk, error);
  if (ToAnsiBytes(arg, gbk)) return true;
  *error = "'" + arg + "' holds characters that the system's " + AnsiCodePageName() +
           " cannot write (leave out --raw to have it converted to GBK)";
  return false;
}

// A null field passes through EntryText and prints as an empty text, so an entry without a remark
// still gets its remark line.
void PrintEntry(uint32_t i, const DictEntry& e, bool raw) {
  std::cout << "#" << i << "  " << Shown(EntryText(e.eng), raw) << "\n"
            << "    chi:    " << Shown(EntryText(e.chi), raw) << "\n"
            << "    remark: " << Shown(EntryText(e.remark), raw) << "\n";
}

// Prints the failure itself, with the command's name in front, so the callers just return
// kExitFailed.
bool Load(const std::string& command, const std::string& path, VPHStringDict* dict,
          DictFormat* format) {
  std::string error;
  if (LoadDict(path, dict, format, &error)) return true;
  PrintError("dict " + command + ": " + error);
  return false;
}

const char* MatchMeaning(int32_t result) {
  switch (result) {
    case 1: return "goes on";
    case 2: return "complete";
    default: return "no match";
  }
}

}  // namespace

// Without keys the whole dictionary is listed in stored order. With keys, one that cannot be
// converted or found marks the run as failed, but the rest are still looked up: if the first of
// two is missing, the second is printed and the exit code is kExitFailed.
int RunDictShow(const DictOptions& o) {
  VPHStringDict dict;
  DictFormat format;
  if (!Load("show", o.file, &dict, &format)) return kExitFailed;
  std::cout << o.file << ": " << DictFormatName(format) << " dictionary, " << dict.count
            << " entries, data size " << dict.GetDataSize() << " bytes\n";
  int status = kExitOk;
  if (o.keys.empty()) {
    for (uint32_t i = 0; i < dict.count; ++i) PrintEntry(i, dict.entries[i], o.raw);
  }
  for (const std::string& arg : o.keys) {
    std::string key, error;
    if (!Taken(arg, o.raw, &key, &error)) {
      PrintError("dict show: " + error);
      status = kExitFailed;
      continue;
    }
    // The index gives the printed number and the pointer gives the texts, so both lookups must
    // succeed. The unsigned cast below relies on the test for a negative index.
    int32_t index = dict.FindEntryIndex(key.c_str());
    DictEntry* entry = dict.FindEntry(key.c_str());
    if (entry == nullptr || index < 0) {
      std::cout << Shown(key, o.raw) << ": not found\n";
      status = kExitFailed;
      continue;
    }
    PrintEntry(static_cast<uint32_t>(index), *entry, o.raw);
  }
  std::cout.flush();
  return status;
}

// Works on the loaded copy in memory: conversion, duplicate check and AddEntry come first, and
// SaveDictAsNewText comes last, so an early failure returns before the output is touched.
int RunDictAdd(const DictOptions& o) {
  VPHStringDict dict;
  DictFormat format;
  if (!Load("add", o.file, &dict, &format)) return kExitFailed;
  std::string key, chi, remark, error;
  // The chain stops at the first text that fails, so error describes that one. A remark is
  // converted only if it was given.
  if (!Taken(o.key, o.raw, &key, &error) || !Taken(o.chi, o.raw, &chi, &error) ||
      (o.has_remark && !Taken(o.remark, o.raw, &remark, &error))) {
    PrintError("dict add: " + error);
    return kExitFailed;
  }
  if (dict.FindEntry(key.c_str()) != nullptr) {
    PrintError("dict add: '" + o.file + "' holds the key '" + Shown(key, o.raw) +
               "' already; nothing written");
    return kExitFailed;
  }
  // A null remark tells AddEntry that none was given, as distinct from one given as an empty text.
  DictEntry* added =
      dict.AddEntry(key.c_str(), chi.c_str(), o.has_remark ? remark.c_str() : nullptr);
  if (added == nullptr) {
    PrintError("dict add: the entry could not be added (out of memory)");
    return kExitFailed;
  }
  // The returned pointer lies inside dict.entries, so the difference is a zero-based position:
  // dict.entries + 3 gives 3.
  uint32_t index = static_cast<uint32_t>(added - dict.entries);
  if (!SaveDictAsNewText(dict, o.output, &error)) {
    PrintError("dict add: " + error);
    return kExitFailed;
  }
  std::cout << "added entry " << index << " of " << dict.count << "; saved to " << o.output
            << std::endl;
  return kExitOk;
}

int RunDictCompile(const DictOptions& o) {
  VPHStringDict dict;
  DictFormat format;
  if (!Load("compile", o.input, &dict, &format)) return kExitFailed;
  if (SameFile(o.input, o.output)) {
    PrintError("dict compile: '" + o.output + "' is the input itself; give another file");
    return kExitFailed;
  }
  uint32_t reordered = 0;
  std::string error;
  if (!WriteBinaryDict(dict, o.output, &reordered, &error)) {
    PrintError("dict compile: " + error);
    return kExitFailed;
  }
  std::cout << "compiled " << dict.count << " entries into " << o.output;
  if (reordered > 0) std::cout << " (sorted: " << reordered << " stood out of key order)";
  std::cout << std::endl;
  return kExitOk;
}

// The format found by the load is not tested, so a text dictionary is accepted too and written out
// as text again.
int RunDictDecompile(const DictOptions& o) {
  VPHStringDict dict;
  DictFormat format;
  if (!Load("decompile", o.input, &dict, &format)) return kExitFailed;
  std::string error;
  if (!SaveDictAsNewText(dict, o.output, &error)) {
    PrintError("dict decompile: " + error);
    return kExitFailed;
  }
  std::cout << "decompiled " << dict.count << " entries into " << o.output << std::endl;
  return kExitOk;
}

// The pieces are matched in the order given against one dict, so any state MatchNextPrefix keeps
// in it carries over to the next piece. A piece that cannot be converted ends the run at once,
// whereas RunDictShow goes on to the next key.
int RunDictMatch(const DictOptions& o) {
  VPHStringDict dict;
  DictFormat format;
  if (!Load("match", o.file, &dict, &format)) return kExitFailed;
  std::vector<char> output(o.size);
  int status = kExitOk;
  for (const std::string& arg : o.keys) {
    std::string piece, error;
    if (!Taken(arg, o.raw, &piece, &error)) {
      PrintError("dict match: " + error);
      return kExitFailed;
    }
    int32_t result = dict.MatchNextPrefix(piece.c_str(), output.data(), o.size);
    std::cout << "'" << Shown(piece, o.raw) << "' -> " << result << " (" << MatchMeaning(result)
              << ")";
    // The pieces share one buffer, so after a result of 0 it may still hold an earlier text and is
    // not printed.
    if (result != 0) std::cout << " '" << Shown(output.data(), o.raw) << "'";
    std::cout << "\n";
    if (result == 0) status = kExitFailed;
  }
  std::cout.flush();
  return status;
}
