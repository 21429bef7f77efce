#include "devlib/link/card_reply.h"

#include <gtest/gtest.h>

#include <vector>

#include "devlib/link/command_block.h"
#include "devlib/link/status.h"
#include "key_side_cipher.h"

namespace devlib {

namespace {

const std::uint8_t kKey[8] = {0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x73};

std::vector<std::uint8_t> Reply(const std::vector<std::uint8_t>& plain, std::size_t claimed) {
  return keyside::ReplyBody(plain, claimed, kKey, 0x9000, false);
}

TEST(CardReply, StatusWordIsTheLastTwoBytesHighFirst) {
  const std::uint8_t bare[] = {0x69, 0x82};
  EXPECT_EQ(Card_StatusWord(bare, 2), 0x6982);
}

TEST(CardReply, UnwrapsPlaintextIntoTheBlock) {
  for (std::size_t length : {0u, 5u, 8u, 1024u, 1040u}) {
    std::vector<std::uint8_t> plain(length);
    for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<std::uint8_t>(i ^ 0x5A);
    auto reply = Reply(plain, length);
    CommandBlock block{};
    block.replyLength = 0xBEEF;
    ASSERT_EQ(Card_UnwrapReply(reply.data(), reply.size(), kKey, block), DEV_OK) << length;
    EXPECT_EQ(block.replyLength, length);
    EXPECT_TRUE(std::equal(plain.begin(), plain.end(), block.data));
  }
}

TEST(CardReply, MalformedRepliesLeaveTheBlockAlone) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> reply;
    std::uint32_t status;
  };
  std::vector<std::uint8_t> ragged = Reply(std::vector<std::uint8_t>(16, 1), 16);
  ragged.insert(ragged.begin(), 0x00);  // 17 bytes of "ciphertext"
  const Case cases[] = {
      {"three bytes: no room for the length", {0x00, 0x90, 0x00}, DEV_ERR_COMM},
      {"ciphertext not whole blocks", ragged, DEV_ERR_COMM},
      {"length above the bytes deciphered", Reply(std::vector<std::uint8_t>(16, 1), 17),
       DEV_ERR_LENGTH},
      {"length above the data area", Reply(std::vector<std::uint8_t>(16, 1), 1041), DEV_ERR_LENGTH},
  };
  for (const Case& c : cases) {
    auto reply = c.reply;
    CommandBlock block{};
    block.replyLength = 0xBEEF;
    block.data[0] = 0x42;
    EXPECT_EQ(Card_UnwrapReply(reply.data(), reply.size(), kKey, block), c.status) << c.what;
    EXPECT_EQ(block.replyLength, 0xBEEF) << c.what;
    EXPECT_EQ(block.data[0], 0x42) << c.what;
  }
}

}  // namespace

}  // namespace devlib
