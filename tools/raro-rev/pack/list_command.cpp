// raro-rev list: the records of an index, as a table or as JSON.
#include <cerrno>
#include <cstdio>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "raro-rev/Commands.h"
#include "raro-rev/pack/PackFiles.h"
#include "raro-rev/system/StandardOutput.h"
#include "raro-rev/system/ToolFiles.h"

namespace {

std::string Hex32(uint32_t value) {
  char text[16];
  snprintf(text, sizeof(text), "%08X", value);
  return text;
}

struct Totals {
  uint32_t lzo = 0, raw = 0;
  uint64_t unpacked = 0, stored = 0;
};

Totals Sum(const PackIndexFile& index) {
  Totals t;
  for (const PackIndexEntry& e : index.entries) {
    if (IsRawResource(e.size_flags)) {
      ++t.raw;
    } else {
      ++t.lzo;
      t.unpacked += UnpackedSize(e.size_flags);
    }
    t.stored += StoredSize(e);
  }
  return t;
}

void PrintTable(const PackIndexFile& index) {
  printf("%6s  %-8s  %-8s  %-4s  %5s  %10s  %11s  %10s\n", "entry", "name_a", "name_b", "kind",
         "flags", "unpacked", "offset", "stored");
  for (size_t i = 0; i < index.entries.size(); ++i) {
    const PackIndexEntry& e = index.entries[i];
    std::string unpacked =
        IsRawResource(e.size_flags) ? "-" : std::to_string(UnpackedSize(e.size_flags));
    printf("%6zu  %-8s  %-8s  %-4s  %5u  %10s  %11llu  %10u\n", i, Hex32(e.name_a).c_str(),
           Hex32(e.name_b).c_str(), ResourceKind(e.size_flags), FlagBits(e.size_flags),
           unpacked.c_str(), static_cast<unsigned long long>(DataOffset(e)), StoredSize(e));
    // The reason of the first failed write, while errno still holds it; the rest is not tried.
    if (ferror(stdout)) {
      NoteStandardOutputFailure(errno);
      return;
    }
  }
  Totals t = Sum(index);
  printf("total: %zu records (%u LZO, %u raw), %llu bytes unpacked (LZO), %llu bytes stored\n",
         index.entries.size(), t.lzo, t.raw, static_cast<unsigned long long>(t.unpacked),
         static_cast<unsigned long long>(t.stored));
}

void PrintJson(const PackIndexFile& index) {
  nlohmann::ordered_json records = nlohmann::ordered_json::array();
  for (size_t i = 0; i < index.entries.size(); ++i) {
    const PackIndexEntry& e = index.entries[i];
    records.push_back({{"entry", i},
                       {"name_a", Hex32(e.name_a)},
                       {"name_b", Hex32(e.name_b)},
                       {"kind", ResourceKind(e.size_flags)},
                       {"flags", FlagBits(e.size_flags)},
                       {"unpacked_size", UnpackedSize(e.size_flags)},
                       {"data_offset", DataOffset(e)},
                       {"stored_size", StoredSize(e)}});
  }
  Totals t = Sum(index);
  nlohmann::ordered_json out = {
      {"index", index.path},
      {"entry_count", index.header.entry_count},
      {"complete", index.entries.size() == index.header.entry_count},
      {"records", std::move(records)},
      {"total",
       {{"records", index.entries.size()},
        {"lzo", t.lzo},
        {"raw", t.raw},
        {"unpacked_bytes", t.unpacked},
        {"stored_bytes", t.stored}}}};
  // A path that is no UTF-8 (GBK, say) still gives valid JSON, its odd bytes as U+FFFD.
  errno = 0;
  std::cout << out.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
  std::cout.flush();
  if (!std::cout) NoteStandardOutputFailure(errno);
}

}  // namespace

int RunList(const ListOptions& o) {
  PackIndexFile index;
  std::string error;
  if (!LoadPackIndex(o.index, &index, &error)) {
    PrintError("list: " + error);
    return kExitFailed;
  }
  if (o.json) {
    PrintJson(index);
  } else {
    PrintTable(index);
  }
  std::string lost;
  if (!StandardOutputWritten(&lost)) {
    PrintError("list: " + lost);
    return kExitFailed;
  }
  if (index.entries.size() < index.header.entry_count) {
    PrintError("list: " + error);
    return kExitFailed;
  }
  return kExitOk;
}
