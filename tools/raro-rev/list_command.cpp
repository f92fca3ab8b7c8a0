// raro-rev list: the records of an index, as a table or as JSON.
#include <cstdio>
#include <iostream>
#include <string>

#include "tools/raro-rev/Commands.h"
#include "tools/raro-rev/PackFiles.h"
#include "tools/raro-rev/ToolFiles.h"

namespace {

std::string Hex32(uint32_t value) {
  char text[16];
  snprintf(text, sizeof(text), "%08X", value);
  return text;
}

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      snprintf(escape, sizeof(escape), "\\u%04X", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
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
  }
  Totals t = Sum(index);
  printf("total: %zu records (%u LZO, %u raw), %llu bytes unpacked (LZO), %llu bytes stored\n",
         index.entries.size(), t.lzo, t.raw, static_cast<unsigned long long>(t.unpacked),
         static_cast<unsigned long long>(t.stored));
}

void PrintJson(const PackIndexFile& index) {
  std::cout << "{\n  \"index\": " << JsonString(index.path)
            << ",\n  \"entry_count\": " << index.header.entry_count
            << ",\n  \"complete\": "
            << (index.entries.size() == index.header.entry_count ? "true" : "false")
            << ",\n  \"records\": [";
  for (size_t i = 0; i < index.entries.size(); ++i) {
    const PackIndexEntry& e = index.entries[i];
    std::cout << (i == 0 ? "\n" : ",\n") << "    {\"entry\": " << i << ", \"name_a\": \""
              << Hex32(e.name_a) << "\", \"name_b\": \"" << Hex32(e.name_b) << "\", \"kind\": \""
              << ResourceKind(e.size_flags) << "\", \"flags\": " << FlagBits(e.size_flags)
              << ", \"unpacked_size\": " << UnpackedSize(e.size_flags)
              << ", \"data_offset\": " << DataOffset(e) << ", \"stored_size\": " << StoredSize(e)
              << "}";
  }
  Totals t = Sum(index);
  std::cout << (index.entries.empty() ? "" : "\n  ") << "],\n  \"total\": {\"records\": "
            << index.entries.size() << ", \"lzo\": " << t.lzo << ", \"raw\": " << t.raw
            << ", \"unpacked_bytes\": " << t.unpacked << ", \"stored_bytes\": " << t.stored
            << "}\n}\n";
  std::cout.flush();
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
  fflush(stdout);
  if (index.entries.size() < index.header.entry_count) {
    PrintError("list: " + error);
    return kExitFailed;
  }
  return kExitOk;
}
