#include "tests/PackFixture.h"

#include <lzo/lzo1x.h>

#include <cstdio>
#include <stdexcept>

namespace raro_test {

std::string MakeIndex(const std::vector<PackIndexEntry>& entries, const std::string& tail,
                      const std::string& head) {
  std::string index(kPackHeaderSize + entries.size() * kPackEntrySize, '\0');
  uint8_t* bytes = reinterpret_cast<uint8_t*>(&index[0]);
  head.copy(&index[0], 20);
  EncodeFixed32(bytes + kPackEntryCountOffset, static_cast<uint32_t>(entries.size()));
  for (size_t k = 0; k < entries.size(); ++k) {
    WritePackIndexEntry(bytes, index.size(), static_cast<uint32_t>(k), entries[k]);
  }
  return index + tail;
}

std::vector<PackIndexEntry> ParseIndex(const std::string& index) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(index.data());
  PackIndexHeader header;
  if (!ReadPackIndexHeader(bytes, index.size(), &header)) throw std::runtime_error("short index");
  std::vector<PackIndexEntry> entries(header.entry_count);
  for (uint32_t k = 0; k < header.entry_count; ++k) {
    if (!ReadPackIndexEntry(bytes, index.size(), k, &entries[k])) {
      throw std::runtime_error("index holds fewer records than its head says");
    }
  }
  return entries;
}

std::string ReplacementName(const std::string& root, const std::string& prefix, uint32_t i,
                            uint32_t size_flags) {
  char name[64];
  snprintf(name, sizeof(name), IsRawResource(size_flags) ? "-%08Xh-un" : "-%08Xh", i);
  return root + "/CHS/" + prefix + name;
}

std::string Decompress(const std::string& stream, uint32_t expected_size) {
  std::string out(expected_size + 1, '\0');
  lzo_uint out_size = out.size();
  int result = lzo1x_decompress_safe(reinterpret_cast<const unsigned char*>(stream.data()),
                                     stream.size(), reinterpret_cast<unsigned char*>(&out[0]),
                                     &out_size, nullptr);
  if (result != LZO_E_OK) return "!lzo error " + std::to_string(result);
  if (out_size != expected_size) return "!expanded to " + std::to_string(out_size) + " bytes";
  out.resize(out_size);
  return out;
}

std::string SampleBytes(size_t size, uint32_t seed) {
  static const char* const kWords[] = {"resource ", "pack ", "index ", "data ", "texture ",
                                       "\n", "0x3F ", "menu ", "dialog ", "font "};
  std::string bytes;
  uint32_t state = seed * 2654435761u + 1;
  while (bytes.size() < size) {
    state = state * 1103515245u + 12345u;
    bytes += kWords[(state >> 16) % 10];
  }
  bytes.resize(size);
  if (size > 0) bytes[0] = static_cast<char>(seed);
  return bytes;
}

namespace {
ProgressLog* g_active_log = nullptr;
}

ProgressLog::ProgressLog() { g_active_log = this; }
ProgressLog::~ProgressLog() { g_active_log = nullptr; }

void RARO_STDCALL ProgressLog::Record(int32_t done, int32_t total) {
  if (g_active_log != nullptr) g_active_log->calls.emplace_back(done, total);
}

}  // namespace raro_test
