// The pack rebuild on any index file, with a small CHS folder of replacement files (compressed and
// raw ones, empty ones among them) and a base-data file of 13 bytes. Where the rebuild accepts the
// index, the output index has the input's size and differs from it only in the records whose
// replacement file exists; those point, one behind the other from offset 13, at bytes of the data
// file that LZO's own decompressor expands to the replacement (or that are the replacement, where
// the new record reads as raw), and the callback has heard of every entry and then of the end.
// Where it refuses the index, neither the output index nor the data file is written.
#include <lzo/lzo1x.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "raro_rev/CompressCHS.h"
#include "pack/PackIndex.h"

namespace {

constexpr char kPrefix[] = "p";
constexpr uint32_t kBaseSize = 13;

struct Pack {
  std::string root;
  std::string base;
  std::string index_in;
  std::string index_out;
  std::string data_out;
  // Replacement files by (entry number, raw).
  std::map<std::pair<uint32_t, bool>, std::string> replacements;
};

std::string Filler(size_t size, uint32_t seed) {
  std::string bytes;
  uint32_t state = seed;
  while (bytes.size() < size) {
    state = state * 1103515245u + 12345u;
    bytes += (state >> 24) % 3 == 0 ? "menu " : std::string(1, static_cast<char>(state >> 16));
  }
  bytes.resize(size);
  return bytes;
}

std::string ReplacementName(const Pack& pack, uint32_t i, bool raw) {
  char name[64];
  snprintf(name, sizeof(name), raw ? "%s-%08Xh-un" : "%s-%08Xh", kPrefix, i);
  return pack.root + "/CHS/" + name;
}

const Pack& ThePack() {
  static Pack* pack = nullptr;
  if (pack != nullptr) return *pack;
  raro_fuzz::DetachConsole(true);
  lzo_init();
  pack = new Pack;
  pack->root = raro_fuzz::TempPath("pack");
  pack->base = pack->root + "/base.dat";
  pack->index_in = pack->root + "/in.idx";
  pack->index_out = pack->root + "/out/new.idx";
  pack->data_out = pack->root + "/out/data.bin";
  pack->replacements = {
      {{0, false}, ""},
      {{1, false}, "hello"},
      {{2, false}, Filler(300, 2)},
      {{3, false}, Filler(70, 3)},
      {{5, false}, "x"},
      {{16, false}, Filler(2000, 16)},
      {{0, true}, "raw0"},
      {{2, true}, ""},
      {{4, true}, Filler(100, 4)},
      {{5, true}, "r5"},
      {{17, true}, "tail"},
  };
  std::filesystem::create_directories(pack->root + "/CHS");
  for (const auto& [key, bytes] : pack->replacements) {
    raro_fuzz::WriteWholeFile(ReplacementName(*pack, key.first, key.second), bytes);
  }
  raro_fuzz::WriteWholeFile(pack->base, std::string(kBaseSize, 'B'));
  return *pack;
}

std::vector<std::pair<int32_t, int32_t>> g_progress;

void RARO_STDCALL RecordProgress(int32_t done, int32_t total) {
  g_progress.emplace_back(done, total);
}

bool Exists(const std::string& path) {
  std::string ignored;
  return raro_fuzz::ReadWholeFile(path, &ignored);
}

// The stored bytes of a rewritten record expand to the replacement.
void CheckResource(const std::string& data, const PackIndexEntry& entry, const std::string& bytes,
                   bool raw) {
  const uint64_t offset = DataOffset(entry);
  const uint32_t stored = StoredSize(entry);
  FUZZ_CHECK(offset + stored <= data.size());
  const std::string resource = data.substr(offset, stored);
  if (raw) {
    FUZZ_CHECK(resource == bytes);
    return;
  }
  FUZZ_CHECK(stored <= bytes.size() + bytes.size() / 16 + 64 + 3);
  std::string expanded(bytes.size() + 1, '\0');
  lzo_uint expanded_size = expanded.size();
  FUZZ_CHECK(lzo1x_decompress_safe(reinterpret_cast<const unsigned char*>(resource.data()),
                                   resource.size(), reinterpret_cast<unsigned char*>(&expanded[0]),
                                   &expanded_size, nullptr) == LZO_E_OK);
  FUZZ_CHECK(expanded.substr(0, expanded_size) == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Pack& pack = ThePack();
  const std::string index(reinterpret_cast<const char*>(data), size);
  raro_fuzz::WriteWholeFile(pack.index_in, index);
  raro_fuzz::RemoveFile(pack.index_out);
  raro_fuzz::RemoveFile(pack.data_out);
  g_progress.clear();

  _0195_Compress_CHS_02(pack.index_in.c_str(), pack.base.c_str(), kPrefix, pack.root.c_str(),
                        pack.index_out.c_str(), pack.data_out.c_str(), RecordProgress);

  PackIndexHeader header;
  const bool whole =
      ReadPackIndexHeader(data, size, &header) && PackIndexHoldsEntries(size, header.entry_count);
  if (!whole) {
    FUZZ_CHECK(!Exists(pack.index_out) && !Exists(pack.data_out));
    FUZZ_CHECK(g_progress.empty());
    return 0;
  }
  std::string out;
  FUZZ_CHECK(raro_fuzz::ReadWholeFile(pack.index_out, &out));
  FUZZ_CHECK(out.size() == size);
  std::string data_file;
  const bool wrote_data = raro_fuzz::ReadWholeFile(pack.data_out, &data_file);

  const uint8_t* in_bytes = data;
  const uint8_t* out_bytes = reinterpret_cast<const uint8_t*>(out.data());
  const uint32_t count = header.entry_count;
  const size_t records_end = kPackHeaderSize + size_t{count} * kPackEntrySize;
  // The head and whatever stands behind the last record are carried through.
  FUZZ_CHECK(out.compare(0, kPackHeaderSize, index, 0, kPackHeaderSize) == 0);
  FUZZ_CHECK(out.compare(records_end, std::string::npos, index, records_end, std::string::npos) ==
             0);

  uint64_t offset = kBaseSize;
  for (uint32_t i = 0; i < count; ++i) {
    PackIndexEntry before;
    PackIndexEntry after;
    FUZZ_CHECK(ReadPackIndexEntry(in_bytes, size, i, &before));
    FUZZ_CHECK(ReadPackIndexEntry(out_bytes, out.size(), i, &after));
    const bool raw = IsRawResource(before.size_flags);
    const auto replacement = pack.replacements.find({i, raw});
    if (replacement == pack.replacements.end()) {
      FUZZ_CHECK(out.compare(kPackHeaderSize + size_t{i} * kPackEntrySize, kPackEntrySize, index,
                             kPackHeaderSize + size_t{i} * kPackEntrySize, kPackEntrySize) == 0);
      continue;
    }
    const std::string& bytes = replacement->second;
    FUZZ_CHECK(after.name_a == before.name_a && after.name_b == before.name_b);
    const uint32_t n = static_cast<uint32_t>(bytes.size());
    FUZZ_CHECK(after.size_flags == (raw ? 0 : n << 2 | FlagBits(before.size_flags)));
    FUZZ_CHECK(DataOffset(after) == offset);
    // Read as the index describes it: an unpacked size of 0 (an empty replacement too) is raw.
    const bool stored_raw = IsRawResource(after.size_flags);
    FUZZ_CHECK(!stored_raw || StoredSize(after) == n);
    FUZZ_CHECK(wrote_data || StoredSize(after) == 0);
    if (wrote_data) CheckResource(data_file, after, bytes, stored_raw);
    offset += StoredSize(after);
  }
  // The data file ends with the last resource; nothing was written when every one was empty.
  FUZZ_CHECK(wrote_data ? data_file.size() == offset : offset == kBaseSize);

  FUZZ_CHECK(g_progress.size() == size_t{count} + 1);
  for (uint32_t i = 0; i <= count; ++i) {
    FUZZ_CHECK(g_progress[i].first == static_cast<int32_t>(i) &&
               g_progress[i].second == static_cast<int32_t>(count));
  }
  return 0;
}
