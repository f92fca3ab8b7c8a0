#include "tests/tool/HandPack.h"

#include <lzo/lzo1x.h>

#include "tests/PackFixture.h"

namespace raro_test {

void PutLe32(std::string* out, uint32_t v) {
  for (int k = 0; k < 4; ++k) out->push_back(static_cast<char>(v >> (8 * k)));
}

namespace {

using Compressor = int (*)(const lzo_bytep, lzo_uint, lzo_bytep, lzo_uintp, lzo_voidp);

std::string Compress(const std::string& input, Compressor compress, size_t work_size) {
  std::vector<unsigned char> work(work_size);
  std::string out(input.size() + input.size() / 16 + 64 + 3, '\0');
  lzo_uint out_size = 0;
  compress(reinterpret_cast<const unsigned char*>(input.data()), input.size(),
           reinterpret_cast<unsigned char*>(&out[0]), &out_size, work.data());
  out.resize(out_size);
  return out;
}

}  // namespace

std::string Lzo999(const std::string& input) {
  return Compress(input, lzo1x_999_compress, LZO1X_999_MEM_COMPRESS);
}

std::string Lzo1(const std::string& input) {
  return Compress(input, lzo1x_1_compress, LZO1X_1_MEM_COMPRESS);
}

HandPack MakeHandPack(const std::vector<HandResource>& resources) {
  HandPack pack;
  pack.index = "HAND-MADE-PACK-HEAD!";
  PutLe32(&pack.index, static_cast<uint32_t>(resources.size()));
  for (size_t i = 0; i < resources.size(); ++i) {
    const HandResource& r = resources[i];
    std::string stored = r.raw ? r.bytes : Lzo999(r.bytes);
    uint64_t offset = pack.data.size();
    uint32_t size_flags = r.raw ? 0 : static_cast<uint32_t>(r.bytes.size()) << 2 | r.flags;
    uint64_t place = offset << 30 | stored.size();
    PutLe32(&pack.index, 0x1000 + static_cast<uint32_t>(i));
    PutLe32(&pack.index, 0xBEEF0000 + static_cast<uint32_t>(i));
    PutLe32(&pack.index, size_flags);
    PutLe32(&pack.index, static_cast<uint32_t>(place >> 32));
    PutLe32(&pack.index, static_cast<uint32_t>(place));
    pack.offsets.push_back(static_cast<uint32_t>(offset));
    pack.stored.push_back(static_cast<uint32_t>(stored.size()));
    pack.data += stored;
  }
  return pack;
}

std::vector<HandResource> HandResources() {
  return {{SampleBytes(3000, 1), false, 1}, {SampleBytes(500, 2), true, 0},
          {SampleBytes(2000, 3), false, 2}, {SampleBytes(800, 4), false, 3},
          {SampleBytes(64, 5), true, 0},    {SampleBytes(1200, 6), false, 0}};
}

std::vector<HandResource> TwelveHandResources() {
  std::vector<HandResource> resources = HandResources();
  for (uint32_t i = 6; i < 12; ++i) {
    resources.push_back({SampleBytes(400 + 100 * i, 10 + i), i == 10, i == 10 ? 0 : i % 4});
  }
  return resources;
}

}  // namespace raro_test
