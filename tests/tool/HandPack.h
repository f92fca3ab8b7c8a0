// A pack written without the library, for the tool's tests: its own byte packing of the index
// and LZO1X-999 streams (not the rebuild's LZO1X-1), so that the tool is shown packs it did not
// make.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace raro_test {

void PutLe32(std::string* out, uint32_t v);

struct HandResource {
  std::string bytes;
  bool raw;
  uint32_t flags;
};

struct HandPack {
  std::string index, data;
  std::vector<uint32_t> offsets, stored;
};

// The LZO1X-999 stream of `input`, and the LZO1X-1 one (much faster on large inputs).
std::string Lzo999(const std::string& input);
std::string Lzo1(const std::string& input);

// The index and data of `resources`, back to back from offset 0, with names 0x1000 + i and
// 0xBEEF0000 + i and the head "HAND-MADE-PACK-HEAD!".
HandPack MakeHandPack(const std::vector<HandResource>& resources);

// Six resources: LZO, raw, LZO, LZO, raw, LZO, with every flag value among the LZO ones.
std::vector<HandResource> HandResources();

// Twelve resources, the six above and six more (entry 10 raw, entry 11 LZO), so that entry
// numbers reach the hex letters.
std::vector<HandResource> TwelveHandResources();

// The size_flags the rebuild's name rule looks at for a resource: 0 raw, 4 compressed.
inline uint32_t NameFlags(const HandResource& r) { return r.raw ? 0 : 4; }

}  // namespace raro_test
