#include "devlib/link/command_block.h"

#include <gtest/gtest.h>

#include <vector>

namespace devlib {

namespace {

TEST(CommandBlock, FillZeroesEverythingItDoesNotSet) {
  CommandBlock block;
  std::memset(&block, 0xCC, sizeof block);
  const std::uint8_t data[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_TRUE(CommandBlock_Fill(block, 0x22, 0x0102, 0xA0B0, data, sizeof data));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
  // Header and lengths little-endian at their fixed offsets.
  const std::vector<std::uint8_t> header(bytes, bytes + 8);
  EXPECT_EQ(header, (std::vector<std::uint8_t>{0x00, 0x22, 0x02, 0x01, 0xB0, 0xA0, 0x06, 0x00}));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes + 8, bytes + 14),
            std::vector<std::uint8_t>(data, data + 6));
  for (std::size_t i = 14; i < 1048; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(bytes[1048], 14);
  EXPECT_EQ(bytes[1049], 0);
  EXPECT_EQ(bytes[1050], 0);
  EXPECT_EQ(bytes[1051], 0);
}

TEST(CommandBlock, SendLengthIsEightPlusLc) {
  CommandBlock block;
  ASSERT_TRUE(CommandBlock_Fill(block, 0x01, 0, 0, nullptr, 0));
  EXPECT_EQ(block.sendLength, 8);
  std::vector<std::uint8_t> big(1024, 0x5A);
  ASSERT_TRUE(CommandBlock_Fill(block, 0x01, 0, 0, big.data(), big.size()));
  EXPECT_EQ(block.sendLength, 1032);
  EXPECT_EQ(block.lc, 1024);
}

TEST(CommandBlock, RefusesDataBeyondTheArea) {
  CommandBlock block;
  std::vector<std::uint8_t> tooBig(1041, 1);
  EXPECT_FALSE(CommandBlock_Fill(block, 0x01, 0, 0, tooBig.data(), tooBig.size()));
  EXPECT_EQ(block.sendLength, 0);
  EXPECT_FALSE(CommandBlock_Fill(block, 0x01, 0, 0, nullptr, 4));
}

}  // namespace

}  // namespace devlib
