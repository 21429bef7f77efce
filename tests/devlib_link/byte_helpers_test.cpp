#include "devlib/link/byte_helpers.h"

#include <gtest/gtest.h>

namespace devlib {

namespace {

TEST(ByteHelpers, RoundUpToPowersOfTwo) {
  struct Case {
    std::uint32_t value, m, expected;
  };
  for (const Case& c : {Case{0, 8, 0}, Case{1, 8, 8}, Case{8, 8, 8}, Case{9, 8, 16},
                        Case{1048, 8, 1048}, Case{1033, 8, 1040}, Case{5, 4, 8}, Case{7, 1, 7}}) {
    EXPECT_EQ(Link_RoundUp(c.value, c.m), c.expected) << c.value << " " << c.m;
  }
}

TEST(ByteHelpers, Align4IncludingTheTopOfTheRange) {
  EXPECT_EQ(Link_Align4(0), 0u);
  EXPECT_EQ(Link_Align4(1), 4u);
  EXPECT_EQ(Link_Align4(4), 4u);
  EXPECT_EQ(Link_Align4(0xFFFC), 0xFFFCu);
  for (std::uint16_t v : {0xFFFD, 0xFFFE, 0xFFFF}) EXPECT_EQ(Link_Align4(v), 0x10000u);
}

TEST(ByteHelpers, SwapsAndXor) {
  EXPECT_EQ(Link_Swap16(0x1234), 0x3412);
  EXPECT_EQ(Link_Swap32(0x12345678u), 0x78563412u);
  std::uint8_t dst[4] = {0xFF, 0x00, 0xAA, 0x55};
  const std::uint8_t src[4] = {0x0F, 0xF0, 0xAA, 0x00};
  Link_Xor(dst, src, 3);
  EXPECT_EQ(dst[0], 0xF0);
  EXPECT_EQ(dst[1], 0xF0);
  EXPECT_EQ(dst[2], 0x00);
  EXPECT_EQ(dst[3], 0x55);  // beyond length: untouched
  Link_Xor(dst, src, -1);
  EXPECT_EQ(dst[0], 0xF0);
}

TEST(ByteHelpers, UniqueIds) {
  const std::uint16_t distinct[] = {1, 2, 3, 0xFFFF};
  const std::uint16_t repeated[] = {7, 1, 2, 7};
  EXPECT_TRUE(Link_UniqueIds(distinct, 4));
  EXPECT_FALSE(Link_UniqueIds(repeated, 4));
  EXPECT_TRUE(Link_UniqueIds(repeated, 3));
  EXPECT_TRUE(Link_UniqueIds(nullptr, 0));
  EXPECT_TRUE(Link_UniqueIds(nullptr, -3));
}

}  // namespace

}  // namespace devlib
