#include "devlib/link/channel_cipher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "key_side_cipher.h"

namespace devlib {

namespace {

const std::uint8_t kChannelKey[8] = {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1};

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
  return bytes;
}

TEST(ChannelCipher, EachBlockUnderItsOwnChainedKey) {
  const auto plain = Pattern(32);
  std::vector<std::uint8_t> cipher(32);
  Link_EncryptChain(plain.data(), cipher.data(), kChannelKey, 32);
  std::uint8_t key[8];
  std::memcpy(key, kChannelKey, 8);
  for (std::size_t at = 0; at < 32; at += 8) {
    std::uint8_t expected[8];
    keyside::DesBlock(&plain[at], expected, key, true);
    EXPECT_EQ(0, std::memcmp(expected, &cipher[at], 8)) << "block " << at / 8;
    for (int i = 0; i < 8; ++i) key[i] = cipher[at + i] ^ kChannelKey[i];
  }
}

TEST(ChannelCipher, EqualPlainBlocksGiveDifferentCipherBlocks) {
  std::vector<std::uint8_t> plain(24, 0xA5);
  std::vector<std::uint8_t> cipher(24);
  Link_EncryptChain(plain.data(), cipher.data(), kChannelKey, 24);
  EXPECT_NE(0, std::memcmp(&cipher[0], &cipher[8], 8));
  EXPECT_NE(0, std::memcmp(&cipher[8], &cipher[16], 8));
}

TEST(ChannelCipher, KeySideRecoversCommandsOfEverySize) {
  for (int length = 1; length <= 1048; length += (length < 40 ? 1 : 61)) {
    const std::size_t padded = (length + 7) / 8 * 8;
    auto block = Pattern(padded);
    for (std::size_t i = length; i < padded; ++i) block[i] = 0;
    const auto plain = block;
    Link_EncryptChain(block.data(), block.data(), kChannelKey, length);  // in place
    EXPECT_NE(block, plain);
    EXPECT_EQ(keyside::OpenCommand(block, kChannelKey), plain) << length;
  }
}

TEST(ChannelCipher, HostRecoversRepliesTheKeySealed) {
  const auto plain = Pattern(1040);
  const auto sealed = keyside::SealReply(plain, kChannelKey);
  std::vector<std::uint8_t> out(1040);
  Link_DecryptChain(sealed.data(), out.data(), kChannelKey, 1040);
  EXPECT_EQ(out, plain);
  auto inPlace = sealed;
  Link_DecryptChain(inPlace.data(), inPlace.data(), kChannelKey, 1040);
  EXPECT_EQ(inPlace, plain);
}

TEST(ChannelCipher, NonPositiveLengthsDoNothing) {
  auto buffer = Pattern(16);
  const auto before = buffer;
  Link_EncryptChain(buffer.data(), buffer.data(), kChannelKey, 0);
  Link_DecryptChain(buffer.data(), buffer.data(), kChannelKey, -8);
  EXPECT_EQ(buffer, before);
}

}  // namespace

}  // namespace devlib
