// Opening a reply body (the reply without its status word) into the command block, under the
// rules of both transports: the smart card's (every sealed body has its length field) and the
// HID transport's (a body of two bytes or fewer is plain data).
#include <gtest/gtest.h>

#include <vector>

#include "devlib/link/command_block.h"
#include "devlib/link/secure_exchange.h"
#include "devlib/link/status.h"
#include "key_side_cipher.h"

namespace devlib {
namespace {

// Both keyside::SealedBody and Link_OpenReplyBody use this one 8-byte key, so a sealed body opens
// back to its plain bytes.
const std::uint8_t kKey[8] = {0x0E, 0x32, 0x92, 0x32, 0xEA, 0x6D, 0x0D, 0x73};
// plainMax is the largest body length that is taken as plain data: 0 for the card, so every body
// is sealed, and 2 for HID.
constexpr std::size_t kCardPlainMax = 0;
constexpr std::size_t kHidPlainMax = 2;

// Each byte differs from its neighbours, so data copied to a wrong offset fails the compare.
std::vector<std::uint8_t> Pattern(std::size_t length) {
  std::vector<std::uint8_t> plain(length);
  for (std::size_t i = 0; i < length; ++i) plain[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  return plain;
}

// claimed is the length field written into the body; making it differ from plain.size() builds
// malformed bodies.
std::vector<std::uint8_t> SealedBody(const std::vector<std::uint8_t>& plain, std::size_t claimed) {
  return keyside::SealedBody(plain, claimed, kKey);
}

TEST(ReplyBody, SealedBodiesOpenIntoTheDataArea) {
  for (std::size_t plainMax : {kCardPlainMax, kHidPlainMax}) {
    // The lengths straddle the 8-byte cipher block and the data area; 1040 is the largest that
    // opens, since 1041 is refused below.
    for (std::size_t length : {1u, 5u, 8u, 100u, 1024u, 1031u, 1032u, 1040u}) {
      const auto plain = Pattern(length);
      auto body = SealedBody(plain, length);
      CommandBlock block{};
      // The sentinel proves that replyLength was written by the call.
      block.replyLength = 0xBEEF;
      ASSERT_EQ(Link_OpenReplyBody(body.data(), body.size(), kKey, plainMax, block), DEV_OK)
          << length;
      EXPECT_EQ(block.replyLength, length);
      EXPECT_TRUE(std::equal(plain.begin(), plain.end(), block.data)) << length;
    }
  }
}

TEST(ReplyBody, ShortAndPlainBodiesFollowTheTransportsRules) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> body;
    const std::uint8_t* key;
    std::size_t plainMax;
    std::uint32_t status;
    std::size_t replyLength;
  };
  // With the card's plainMax of 0, even one byte counts as sealed and is too short to hold its
  // length field, which gives DEV_ERR_COMM. A null key takes the body in the clear, whatever its
  // size.
  const Case cases[] = {
      {"card: empty sealed reply, length 0", SealedBody({}, 0), kKey, kCardPlainMax, DEV_OK, 0},
      {"card: no body at all", {}, kKey, kCardPlainMax, DEV_OK, 0},
      {"card: one byte, no room for the length", {0x00}, kKey, kCardPlainMax, DEV_ERR_COMM, 0},
      {"HID: two bytes are plain data", {0xAB, 0xCD}, kKey, kHidPlainMax, DEV_OK, 2},
      {"HID: no body", {}, kKey, kHidPlainMax, DEV_OK, 0},
      {"in the clear: the body is the data", Pattern(128), nullptr, kHidPlainMax, DEV_OK, 128},
  };
  for (const Case& c : cases) {
    auto body = c.body;
    CommandBlock block{};
    block.replyLength = 0xBEEF;
    EXPECT_EQ(Link_OpenReplyBody(body.data(), body.size(), c.key, c.plainMax, block), c.status)
        << c.what;
    if (c.status != DEV_OK) continue;
    EXPECT_EQ(block.replyLength, c.replyLength) << c.what;
    // The data is compared only when the body is itself the data: no key, or a body within
    // plainMax.
    if (c.key == nullptr || body.size() <= c.plainMax) {
      EXPECT_TRUE(std::equal(body.begin(), body.end(), block.data)) << c.what;
    }
  }
}

TEST(ReplyBody, MalformedBodiesLeaveTheBlockAlone) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> body;
    const std::uint8_t* key;
    std::uint32_t status;
  };
  std::vector<std::uint8_t> ragged = SealedBody(Pattern(16), 16);
  // One extra byte makes 17 bytes, not a whole number of 8-byte blocks.
  ragged.insert(ragged.begin(), 0x00);  // 17 bytes of "ciphertext"
  const Case cases[] = {
      {"ciphertext not whole blocks", ragged, kKey, DEV_ERR_COMM},
      {"length above the bytes deciphered", SealedBody(Pattern(16), 17), kKey, DEV_ERR_LENGTH},
      {"length above the data area", SealedBody(Pattern(16), 1041), kKey, DEV_ERR_LENGTH},
      {"plain body larger than the data area", Pattern(1041), nullptr, DEV_ERR_LENGTH},
  };
  // Every body here is longer than 2 bytes, so both transports treat it as sealed or plain alike
  // and must fail it the same way.
  for (std::size_t plainMax : {kCardPlainMax, kHidPlainMax}) {
    for (const Case& c : cases) {
      auto body = c.body;
      CommandBlock block{};
      block.replyLength = 0xBEEF;
      block.data[0] = 0x42;
      EXPECT_EQ(Link_OpenReplyBody(body.data(), body.size(), c.key, plainMax, block), c.status)
          << c.what;
      // A failed open changes neither replyLength nor the data area.
      EXPECT_EQ(block.replyLength, 0xBEEF) << c.what;
      EXPECT_EQ(block.data[0], 0x42) << c.what;
    }
  }
}

}  // namespace
}  // namespace devlib
