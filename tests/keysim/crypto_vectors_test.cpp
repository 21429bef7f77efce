// The simulator's crypto against vectors made with the openssl command line:
//   DES: openssl enc [-d] -des-ecb -nopad -K <block key> -provider legacy, one block per call,
//        the next block key being the wire block XOR the channel key;
//   handshake: openssl pkeyutl -encrypt -pubin -inkey keys/handshake_public.pem
//        -pkeyopt rsa_padding_mode:none over the 128-byte challenge.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstring>

#include "in_process_host.h"

namespace keysim::testkit {
namespace {

ChannelKey KeyOf(const std::string& hex) {
  ChannelKey k{};
  Bytes b = Hex(hex);
  std::copy(b.begin(), b.end(), k.begin());
  return k;
}

TEST(DesChain, FipsSingleBlockVector) {
  Bytes p = Hex("0123456789ABCDEF");
  EXPECT_EQ(ChainEncryptRequest(KeyOf("133457799BBCDFF1"), p.data(), p.size()),
            Hex("85E813540F0AB405"));
  // The parity bits (lowest bit of each key byte) are ignored.
  EXPECT_EQ(ChainEncryptRequest(KeyOf("123556789ABDDEF0"), p.data(), p.size()),
            Hex("85E813540F0AB405"));
}

TEST(DesChain, AllFourDirectionsMatchOpensslVectors) {
  const ChannelKey key = KeyOf("3A5C0209A1B2C3D4");
  // A header block and two equal data blocks: the key changes with every block.
  const Bytes request = Hex("008701000000100011223344556677881122334455667788");
  const Bytes requestWire = Hex("C07E71F66FB3505F47ABDCA025D8DAC4C553A8188806BEFD");
  const Bytes reply = Hex("0102030405060708090A0B0C0D0E0F100102030405060708");
  const Bytes replyWire = Hex("09AF915D9DC53702E86FBD64841D84373DAB29D19DC7E921");
  struct Case {
    const char* name;
    Bytes (*fn)(const ChannelKey&, const std::uint8_t*, std::size_t);
    const Bytes& in;
    const Bytes& out;
  } cases[] = {
      {"host encrypts request", ChainEncryptRequest, request, requestWire},
      {"key decrypts request", ChainDecryptRequest, requestWire, request},
      {"key encrypts reply", ChainEncryptReply, reply, replyWire},
      {"host decrypts reply", ChainDecryptReply, replyWire, reply},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fn(key, c.in.data(), c.in.size()), c.out) << c.name;
  EXPECT_NE(Bytes(requestWire.begin() + 8, requestWire.begin() + 16),
            Bytes(requestWire.begin() + 16, requestWire.end()));
}

TEST(DesChain, PadsToWholeBlocks) {
  const ChannelKey key = KeyOf("3A5C0209A1B2C3D4");
  Bytes nine(9, 0xAB);
  Bytes wire = ChainEncryptRequest(key, nine.data(), nine.size());
  ASSERT_EQ(wire.size(), 16u);
  Bytes padded = nine;
  padded.resize(16, 0);
  EXPECT_EQ(wire, ChainEncryptRequest(key, padded.data(), padded.size()));
  EXPECT_TRUE(ChainEncryptRequest(key, nullptr, 0).empty());
}

// Raw public-key operation with the checked-in public PEM, independent of the simulator.
Bytes PublicOperation(const std::uint8_t* block) {
  FILE* f = std::fopen(KEYSIM_PUBLIC_KEY, "r");
  EXPECT_NE(f, nullptr);
  if (!f) return {};
  EVP_PKEY* key = PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
  std::fclose(f);
  EXPECT_NE(key, nullptr);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  Bytes out(kRsaBlockSize);
  std::size_t length = out.size();
  bool ok = EVP_PKEY_encrypt_init(ctx) > 0 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) > 0 &&
            EVP_PKEY_encrypt(ctx, out.data(), &length, block, kRsaBlockSize) > 0;
  EVP_PKEY_CTX_free(ctx);
  EVP_PKEY_free(key);
  EXPECT_TRUE(ok);
  out.resize(length);
  return out;
}

struct HandshakeVector {
  Transport transport;
  std::uint8_t fill;
  const char* challenge;  // fill challenge under the public key, made by openssl pkeyutl
  Bytes status;           // status bytes after the 128-byte block
};

class Handshake : public ::testing::TestWithParam<HandshakeVector> {};

TEST_P(Handshake, ReplyVerifiesWithThePublicKey) {
  const HandshakeVector& v = GetParam();
  KeyConfig config;
  config.hardwareId = {1, 2, 3, 4, 5, 6, 7, 8};
  SimulatedKey key(config);
  Bytes request = {0x00, 0x10, 0, 0, 0, 0, 0x80, 0x00};
  Bytes challenge = Hex(v.challenge);
  request.insert(request.end(), challenge.begin(), challenge.end());

  Outcome out = key.Exchange(v.transport, request.data(), request.size());
  ASSERT_EQ(out.kind, Outcome::Kind::kReply);
  ASSERT_EQ(out.reply.size(), 130u);
  EXPECT_EQ(Bytes(out.reply.begin() + 128, out.reply.end()), v.status);

  Bytes block = PublicOperation(out.reply.data());
  ASSERT_EQ(block.size(), 128u);
  EXPECT_EQ(Bytes(block.begin(), block.begin() + 4), Bytes(4, 0));
  EXPECT_EQ(Bytes(block.begin() + 4, block.begin() + 68), Bytes(64, v.fill));
  ASSERT_TRUE(key.CurrentChannelKey().has_value());
  const ChannelKey channel = *key.CurrentChannelKey();
  EXPECT_EQ(Bytes(block.begin() + 68, block.begin() + 76), Bytes(channel.begin(), channel.end()));
  DeviceInfoRecord info;
  std::memcpy(&info, &block[76], sizeof info);
  EXPECT_EQ(Bytes(info.hardwareId, info.hardwareId + 8), Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(LoadLe32(info.dataAreaSize), 8192u);
  EXPECT_EQ(LoadLe32(info.transport), 0u);
  EXPECT_EQ(Bytes(block.begin() + 116, block.end()), Bytes(12, 0));

  // Every handshake brings a fresh channel key.
  key.Exchange(v.transport, request.data(), request.size());
  EXPECT_NE(*key.CurrentChannelKey(), channel);
}

INSTANTIATE_TEST_SUITE_P(
    BothTransports, Handshake,
    ::testing::Values(
        HandshakeVector{Transport::kCard,
                        0x55,
                        "261a9dae89b7e4d1aeba718c3bacbe468bb3338228cfc363098f4bd07ca1ee16"
                        "3b525bdb0fa6e5120c24613724ef83c1aefcebb3191e74f79aed467ca78ecd70"
                        "81b94c110229c625486bd3882d4de0fbf669f0a5e122fd8d5df0b29ad346d9ab"
                        "257ed9457c9a870fae8ddb4f890674b247ae407ebca4232217e817e6bc8290a1",
                        {0x90, 0x00}},
        HandshakeVector{Transport::kHid,
                        0x33,
                        "b44bbbc98783c49c1c998828184558b0d7d90c1882d20d33cf1add8ffb2c2b37"
                        "422a1b539059f446f58bf4054024a7cda0e3bd042058e27819f048046f2166d4"
                        "cdea20f970be84f629366488a4fc7e7e2f7454aaedea3ef4438243624f0a5a2e"
                        "381b59b7a1e5a02a72612ff001d24a7cc4318efec222f64ec17d07ceed8a30ab",
                        {0x00, 0x90}}));

TEST(HandshakeRefusal, ChallengeOfTheOtherTransportOrNoiseIsRefused) {
  SimulatedKey key;
  FakeHost host;
  Bytes hidChallenge = host.HandshakeRequest(Transport::kHid);
  Outcome out = key.Exchange(Transport::kCard, hidChallenge.data(), hidChallenge.size());
  EXPECT_EQ(out.reply, Bytes({0x69, 0x84}));
  Bytes noise = hidChallenge;
  std::fill(noise.begin() + 8, noise.end(), 0xFF);  // not below the modulus
  out = key.Exchange(Transport::kHid, noise.data(), noise.size());
  EXPECT_EQ(out.reply, Bytes({0x84, 0x69}));
  EXPECT_FALSE(key.CurrentChannelKey().has_value());
}

TEST(SeededRandom, RepeatsChannelKeys) {
  KeyConfig config;
  config.randomSeed = 42;
  InProcessHost a(Transport::kCard, std::make_shared<SimulatedKey>(config));
  InProcessHost b(Transport::kCard, std::make_shared<SimulatedKey>(config));
  ASSERT_TRUE(a.Handshake());
  ASSERT_TRUE(b.Handshake());
  EXPECT_EQ(a.channel, b.channel);
}

}  // namespace
}  // namespace keysim::testkit
