#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pack/PackIndex.h"

namespace {

TEST(PackIndexTest, PlaceWordHoldsOffsetAndStoredSize) {
  struct {
    uint32_t offset, stored, place_hi, place_lo;
  } const cases[] = {
      {0, 0, 0, 0},
      {5, 100, 1, (1u << 30) + 100},
      {0xFFFFFFFFu, 0x3FFFFFFFu, 0x3FFFFFFFu, 0xFFFFFFFFu},
      {4, 3, 1, 3},
      {3, 0x3FFFFFFFu, 0, 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    PackIndexEntry entry{};
    SetPlace(&entry, c.offset, c.stored);
    EXPECT_EQ(entry.place_hi, c.place_hi);
    EXPECT_EQ(entry.place_lo, c.place_lo);
    EXPECT_EQ(DataOffset(entry), c.offset);
    EXPECT_EQ(StoredSize(entry), c.stored);
  }
  // The format has room for 34-bit offsets.
  PackIndexEntry far{0, 0, 0, 0xFFFFFFFFu, 0xC0000000u};
  EXPECT_EQ(DataOffset(far), (uint64_t{1} << 34) - 1);
}

TEST(PackIndexTest, UnpackedSizeZeroMeansRaw) {
  for (uint32_t flags : {0u, 1u, 2u, 3u}) {
    EXPECT_TRUE(IsRawResource(flags));
    EXPECT_FALSE(IsRawResource(1u << 2 | flags));
    EXPECT_EQ(FlagBits(7u << 2 | flags), flags);
    EXPECT_EQ(UnpackedSize(7u << 2 | flags), 7u);
  }
}

TEST(PackIndexTest, RecordsAreLittleEndianAndBoundsChecked) {
  std::vector<uint8_t> index(24 + 20 + 3, 0xEE);
  index[20] = 1;
  index[21] = index[22] = index[23] = 0;
  PackIndexHeader header;
  ASSERT_TRUE(ReadPackIndexHeader(index.data(), index.size(), &header));
  EXPECT_EQ(header.entry_count, 1u);
  EXPECT_FALSE(ReadPackIndexHeader(index.data(), 23, &header));
  EXPECT_TRUE(PackIndexHoldsEntries(44, 1));
  EXPECT_FALSE(PackIndexHoldsEntries(43, 1));
  EXPECT_FALSE(PackIndexHoldsEntries(44, 0xFFFFFFFFu));

  PackIndexEntry entry{0x04030201u, 5, 6, 7, 0x0C0B0A09u};
  ASSERT_TRUE(WritePackIndexEntry(index.data(), index.size(), 0, entry));
  EXPECT_EQ(index[24], 0x01);
  EXPECT_EQ(index[27], 0x04);
  EXPECT_EQ(index[40], 0x09);
  EXPECT_EQ(index[44], 0xEE);  // bytes behind the record stay
  PackIndexEntry back{};
  ASSERT_TRUE(ReadPackIndexEntry(index.data(), index.size(), 0, &back));
  EXPECT_EQ(back.name_a, entry.name_a);
  EXPECT_EQ(back.place_lo, entry.place_lo);
  EXPECT_FALSE(ReadPackIndexEntry(index.data(), index.size(), 1, &back));
  EXPECT_FALSE(WritePackIndexEntry(index.data(), index.size(), 1, entry));
}

}  // namespace
