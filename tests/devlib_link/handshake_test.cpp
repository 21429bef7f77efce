// The handshake blocks against the private half of the configured test key (OpenSSL), with no
// transport: the challenge the host makes and the answers it accepts or refuses.
#include "devlib/link/handshake.h"

#include <gtest/gtest.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "devlib/link/status.h"

namespace devlib {

namespace {

// Raw private-key operation of the simulator's test key (the key's side of the handshake).
class KeySide {
 public:
  // Loads the private key from the path given by ZEL_HANDSHAKE_PRIVATE_KEY and keeps only n and d.
  // Any failure leaves them null, which ok() reports and SetUp asserts on.
  KeySide() {
    std::FILE* f = std::fopen(ZEL_HANDSHAKE_PRIVATE_KEY, "r");
    if (f == nullptr) return;
    EVP_PKEY* key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
    std::fclose(f);
    if (key == nullptr) return;
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n_);
    EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_D, &d_);
    EVP_PKEY_free(key);
  }
  ~KeySide() {
    BN_free(n_);
    BN_free(d_);
  }
  bool ok() const { return n_ != nullptr && d_ != nullptr; }
  // Raw RSA with no padding: it reads 128 big-endian bytes as m and returns m^d mod n, left-padded
  // to 128 bytes.
  std::vector<std::uint8_t> Private(const std::uint8_t* block) const {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* m = BN_bin2bn(block, 128, nullptr);
    BIGNUM* r = BN_new();
    BN_mod_exp(r, m, d_, n_, ctx);
    std::vector<std::uint8_t> out(128);
    BN_bn2binpad(r, out.data(), 128);
    BN_free(r);
    BN_free(m);
    BN_CTX_free(ctx);
    return out;
  }

 private:
  BIGNUM* n_ = nullptr;
  BIGNUM* d_ = nullptr;
};

class HandshakeTest : public ::testing::Test {
 protected:
  // Each test needs the key file loaded and Link_BuildHostKey to return DEV_OK. Either failure
  // stops the test before any handshake call.
  void SetUp() override {
    ASSERT_TRUE(key_.ok());
    ASSERT_EQ(Link_BuildHostKey(), DEV_OK);
  }
  // The answer block as the key makes it: the plain reply through the private operation.
  std::vector<std::uint8_t> Answer(std::uint8_t fill, const std::uint8_t channelKey[8],
                                   std::uint8_t firstByte = 0) {
    // Plain layout: byte 0 is the prefix, bytes 4 to 67 repeat the challenge fill, bytes 68 to 75
    // hold the channel key, bytes 76 to 115 hold 0xA0+i, and the rest are zero.
    std::uint8_t plain[128] = {};
    plain[0] = firstByte;
    std::memset(plain + 4, fill, 64);
    std::memcpy(plain + 68, channelKey, 8);
    for (int i = 0; i < 40; ++i) plain[76 + i] = static_cast<std::uint8_t>(0xA0 + i);
    return key_.Private(plain);
  }
  KeySide key_;
};

// For both transports' fill values, the challenge must decrypt to zeros apart from 64 fill bytes
// starting at byte 4. It sends 128 data bytes for a sendLength of 136.
TEST_F(HandshakeTest, ChallengeOpensWithThePrivateKey) {
  for (std::uint8_t fill : {kCardChallengeFill, kHidChallengeFill}) {
    CommandBlock block;
    ASSERT_TRUE(Link_BuildChallenge(block, fill));
    EXPECT_EQ(block.ins, 0x10);
    EXPECT_EQ(block.lc, 128);
    EXPECT_EQ(block.sendLength, 136);
    const auto plain = key_.Private(block.data);
    std::vector<std::uint8_t> expected(128, 0);
    std::memset(expected.data() + 4, fill, 64);
    EXPECT_EQ(plain, expected);
  }
}

TEST_F(HandshakeTest, AcceptedAnswerGivesChannelKeyAndInfo) {
  const std::uint8_t channelKey[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  auto answer = Answer(kHidChallengeFill, channelKey);
  std::uint8_t got[8] = {};
  DeviceInfo info{};
  ASSERT_EQ(Link_OpenHandshakeReply(answer.data(), kHidChallengeFill, kTransportHid, got, &info),
            DEV_OK);
  EXPECT_EQ(0, std::memcmp(got, channelKey, 8));
  // The info bytes are taken from the answer starting at byte 76: bytes[0] is 0xA0 and bytes[24]
  // is 0xA0+24. The host clears byte 3 and sets transport from its argument.
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&info);
  EXPECT_EQ(bytes[0], 0xA0);
  EXPECT_EQ(bytes[3], 0);  // cleared by the host
  EXPECT_EQ(bytes[24], 0xA0 + 24);
  EXPECT_EQ(info.transport, kTransportHid);
}

TEST_F(HandshakeTest, WrongEchoesAreRefused) {
  const std::uint8_t channelKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> answer;
  };
  // One answer echoes the card fill to a HID challenge and the other has byte 0 set to 1. Both
  // must be refused.
  const Case cases[] = {
      {"other transport's fill", Answer(kCardChallengeFill, channelKey)},
      {"non-zero prefix", Answer(kHidChallengeFill, channelKey, 1)},
  };
  for (const Case& c : cases) {
    auto answer = c.answer;
    // got is filled with 9 first, so a refused answer can be shown to leave the channel key
    // unwritten.
    std::uint8_t got[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    DeviceInfo info{};
    EXPECT_EQ(Link_OpenHandshakeReply(answer.data(), kHidChallengeFill, kTransportHid, got, &info),
              DEV_ERR_COMM)
        << c.what;
    EXPECT_EQ(got[0], 9) << c.what;
  }
  // The challenge itself coming back (a failed HID exchange) is refused too.
  CommandBlock block;
  ASSERT_TRUE(Link_BuildChallenge(block, kHidChallengeFill));
  std::uint8_t got[8];
  DeviceInfo info{};
  EXPECT_EQ(Link_OpenHandshakeReply(block.data, kHidChallengeFill, kTransportHid, got, &info),
            DEV_ERR_COMM);
}

}  // namespace

}  // namespace devlib
