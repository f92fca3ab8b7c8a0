// The plain forms of LowestBit and LoadBigEndian64, which compilers without GCC's builtins or
// MSVC's intrinsics build, give what the builtins give.
#define RARO_PLAIN_BIT_FORMS 1
#include "dict/CompilerHints.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace raro_test {
namespace {

TEST(CompilerHintsTest, ThePlainLowestBitFindsEveryBitOfBothHalves) {
  struct Row {
    uint64_t bits;
    unsigned lowest;
  } rows[] = {
      {1, 0},
      {0x8000000000000000u, 63},
      {0xFFFFFFFFFFFFFFFFu, 0},
      {0x0000000100000000u, 32},  // the first bit of the high half
      {0x0000000080000000u, 31},  // the last bit of the low half
      {0x00F0000000000000u, 52},
      {0x0000000000001100u, 8},
  };
  for (const Row& row : rows) EXPECT_EQ(LowestBit(row.bits), row.lowest) << std::hex << row.bits;
  for (unsigned bit = 0; bit < 64; ++bit) {
    EXPECT_EQ(LowestBit(uint64_t{1} << bit), bit);
    EXPECT_EQ(LowestBit(~uint64_t{0} << bit), bit);
  }
}

TEST(CompilerHintsTest, ThePlainBigEndianReadPutsTheFirstByteHighest) {
  const unsigned char bytes[9] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF};
  EXPECT_EQ(LoadBigEndian64(bytes), 0x0102030405060708u);
  EXPECT_EQ(LoadBigEndian64(bytes + 1), 0x02030405060708FFu);
}

}  // namespace
}  // namespace raro_test
