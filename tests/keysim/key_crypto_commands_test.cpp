// The key model's cryptographic commands on plaintext: what the key makes is checked by
// OpenSSL (signatures verify, ciphertexts match), never against fixed key bytes.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_host.h"
#include "keysim/key_model.h"
#include "openssl_verdicts.h"

namespace keysim::testkit {
namespace {

const std::string kAdmin = KeyConfig{}.adminPin;
const std::string kUser = KeyConfig{}.userPin;

Bytes PriKeyAttr(std::uint16_t bits, std::uint32_t count = 0xFFFFFFFF, std::uint8_t right = 0,
                 std::uint8_t reset = 0) {
  PriKeyFileAttr a{};
  StoreLe16(a.keyBits, bits);
  StoreLe32(a.count, count);
  a.useRight = right;
  a.resetAfterUse = reset;
  return RecordBytes(a);
}
Bytes KeyAttr(std::uint32_t right) {
  KeyFileAttr a{};
  StoreLe32(a.size, 16);
  StoreLe32(a.useRight, right);
  return RecordBytes(a);
}
Bytes Pattern(std::size_t n, std::uint8_t start) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i * 7);
  return b;
}
Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

class KeyCryptoCommandsTest : public ::testing::Test {
 protected:
  std::uint16_t Sw(const Command& c) { return model.Execute(c).sw; }
  void Login(std::uint16_t which, const std::string& pin) {
    ASSERT_EQ(Sw(MakeCommand(0x20, which, 0, Text(pin))), 0x9000);
  }
  void Create(std::uint16_t type, std::uint16_t id, const Bytes& attribute) {
    ASSERT_EQ(Sw(MakeCommand(0x30, type, id, attribute)), 0x9000);
  }

  KeyModel model{[] {
    KeyConfig c;
    c.fixedClock = 1'700'000'000;
    return c;
  }()};
};

TEST_F(KeyCryptoCommandsTest, RsaPairsSignAndDecryptWithTheirFile) {
  Login(1, kAdmin);
  for (std::uint16_t bits : {1024, 2048}) {
    SCOPED_TRACE(bits);
    const std::uint16_t id = static_cast<std::uint16_t>(0x2000 + bits / 1024);
    const std::size_t k = bits / 8;
    Create(2, id, PriKeyAttr(bits));
    Reply gen = model.Execute(MakeCommand(0x40, 0, id));
    ASSERT_EQ(gen.sw, 0x9000);
    ASSERT_EQ(gen.data.size(), sizeof(RsaPrivateKeyRecord));
    RsaPrivateKeyRecord record;
    std::memcpy(&record, gen.data.data(), sizeof record);
    EXPECT_EQ(LoadLe32(record.publicKey.bitLength), bits);
    const Bytes publicKey(gen.data.begin(), gen.data.begin() + sizeof(RsaPublicKeyRecord));

    // Flag 0: PKCS#1 v1.5 signature, recovered by OpenSSL.
    for (std::size_t length : {std::size_t{1}, std::size_t{35}, k - 11}) {
      Bytes message = Pattern(length, 3);
      Reply sig = model.Execute(MakeCommand(0x41, 0, id, message));
      ASSERT_EQ(sig.sw, 0x9000);
      ASSERT_EQ(sig.data.size(), k);
      EXPECT_EQ(OpensslRecoverPkcs1(record.publicKey, sig.data), message) << length;
    }
    EXPECT_EQ(Sw(MakeCommand(0x41, 0, id, Bytes(k - 10, 1))), 0x6A87);
    // Flag 1: raw operations; the public one with the key sent along undoes the private one.
    Bytes x = Pattern(k, 5);
    x[0] = 0;
    Reply y = model.Execute(MakeCommand(0x41, 1, id, x));
    ASSERT_EQ(y.sw, 0x9000);
    EXPECT_EQ(model.Execute(MakeCommand(0x42, 1, 0, Concat({publicKey, y.data}))).data, x);
    EXPECT_EQ(Sw(MakeCommand(0x41, 1, id, Bytes(k, 0xFF))), 0x6A86);  // not below n
    EXPECT_EQ(Sw(MakeCommand(0x41, 1, id, Bytes(k - 1, 1))), 0x6A87);
    // Flag 0 public: block type 2 under the key, which the raw private operation opens.
    Bytes secret = Pattern(16, 9);
    Reply c = model.Execute(MakeCommand(0x42, 0, 0, Concat({publicKey, secret})));
    ASSERT_EQ(c.sw, 0x9000);
    Reply block = model.Execute(MakeCommand(0x41, 1, id, c.data));
    ASSERT_EQ(block.data.size(), k);
    EXPECT_EQ(block.data[1], 0x02);
    EXPECT_EQ(Bytes(block.data.end() - 16, block.data.end()), secret);
  }
}

TEST_F(KeyCryptoCommandsTest, PrivateKeyRightsCountsAndResets) {
  Login(1, kAdmin);
  Create(2, 0x2001, PriKeyAttr(1024, 2, 1, 1));  // 2 uses, user PIN, reset after each
  Create(2, 0x2002, PriKeyAttr(1024, 0xFFFFFFFF, 2));
  EXPECT_EQ(Sw(MakeCommand(0x41, 0, 0x2001, {1})), 0x6A88);  // no key yet
  ASSERT_EQ(Sw(MakeCommand(0x40, 0, 0x2001)), 0x9000);
  ASSERT_EQ(Sw(MakeCommand(0x40, 0, 0x2002)), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x11)), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x40, 0, 0x2001)), 0x6982);  // generation needs the administrator
  EXPECT_EQ(Sw(MakeCommand(0x41, 0, 0x2001, {1})), 0x6982);
  Login(0, kUser);
  EXPECT_EQ(Sw(MakeCommand(0x41, 0, 0x2002, {1})), 0x6982);  // administrator right
  EXPECT_EQ(Sw(MakeCommand(0x41, 0, 0x2001, {1})), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x41, 0, 0x2001, {1})), 0x6982);  // the use ended the login
  Login(0, kUser);
  EXPECT_EQ(Sw(MakeCommand(0x41, 1, 0x2001, Bytes(127, 1))), 0x6A87);  // a refusal is no use
  EXPECT_EQ(Sw(MakeCommand(0x41, 0, 0x2001, {1})), 0x9000);
  Login(0, kUser);
  EXPECT_EQ(Sw(MakeCommand(0x41, 0, 0x2001, {1})), 0x6985);  // both uses spent
}

struct CurveCase {
  const char* name;
  std::uint16_t fileBits;
  std::uint8_t gen, sign, verify;
  std::uint32_t word;
};

class EccCommands : public KeyCryptoCommandsTest,
                    public ::testing::WithParamInterface<CurveCase> {};

TEST_P(EccCommands, GeneratedPairsSignAndVerify) {
  const CurveCase& c = GetParam();
  Login(1, kAdmin);
  Create(3, 0x3001, PriKeyAttr(c.fileBits));
  Reply pair = model.Execute(MakeCommand(c.gen, 0, 0x3001));
  ASSERT_EQ(pair.sw, 0x9000);
  ASSERT_EQ(pair.data.size(), 104u);
  EccPublicKeyRecord publicKey;
  std::memcpy(&publicKey, pair.data.data() + 36, sizeof publicKey);
  EXPECT_EQ(LoadLe32(publicKey.bitLength), c.word);
  const Bytes publicBytes(pair.data.begin() + 36, pair.data.end());

  for (std::size_t length : {std::size_t{1}, std::size_t{20}, std::size_t{32}}) {
    Bytes digest = Pattern(length, 0x31);
    Reply sig = model.Execute(MakeCommand(c.sign, 0, 0x3001, digest));
    ASSERT_EQ(sig.sw, 0x9000) << length;
    ASSERT_EQ(sig.data.size(), 64u);
    EXPECT_TRUE(OpensslEccVerify(publicKey, digest, sig.data)) << length;
    EXPECT_EQ(Sw(MakeCommand(c.verify, 0, 0, Concat({publicBytes, digest, sig.data}))), 0x9000);
    Bytes bad = sig.data;
    bad[63] ^= 1;
    EXPECT_EQ(Sw(MakeCommand(c.verify, 0, 0, Concat({publicBytes, digest, bad}))), 0x6980);
    EXPECT_FALSE(OpensslEccVerify(publicKey, digest, bad));
  }
  EXPECT_EQ(Sw(MakeCommand(c.sign, 0, 0x3001, Bytes(33, 1))), 0x6A87);
  EXPECT_EQ(Sw(MakeCommand(c.sign, 0, 0x3001, {})), 0x6A87);
  // The other algorithm's commands refuse this key and this public record.
  const std::uint8_t otherSign = c.sign == 0x44 ? 0x84 : 0x44;
  const std::uint8_t otherVerify = c.verify == 0x45 ? 0x85 : 0x45;
  EXPECT_EQ(Sw(MakeCommand(otherSign, 0, 0x3001, {1})), 0x6981);
  EXPECT_EQ(Sw(MakeCommand(otherVerify, 0, 0, Concat({publicBytes, {1}, Bytes(64, 1)}))), 0x6984);
  // A point off the curve is no key.
  Bytes offCurve = publicBytes;
  offCurve[40] ^= 1;
  EXPECT_EQ(Sw(MakeCommand(c.verify, 0, 0, Concat({offCurve, {1}, Bytes(64, 1)}))), 0x6984);
}

INSTANTIATE_TEST_SUITE_P(Curves, EccCommands,
                         ::testing::Values(CurveCase{"P192", 192, 0x43, 0x44, 0x45, 192},
                                           CurveCase{"P256", 256, 0x43, 0x44, 0x45, 256},
                                           CurveCase{"SM2", 256, 0x83, 0x84, 0x85, 0x8100}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyCryptoCommandsTest, Sm2NeedsA256BitFile) {
  Login(1, kAdmin);
  Create(3, 0x3001, PriKeyAttr(192));
  EXPECT_EQ(Sw(MakeCommand(0x83, 0, 0x3001)), 0x6981);
  EXPECT_EQ(Sw(MakeCommand(0x43, 0, 0x3001)), 0x9000);
}

TEST_F(KeyCryptoCommandsTest, CiphersMatchOpensslBothWays) {
  Login(1, kAdmin);
  const Bytes key = Pattern(16, 0x40);
  Create(4, 0x4001, KeyAttr(1));
  EXPECT_EQ(Sw(MakeCommand(0x46, 0, 0x4001, Bytes(16))), 0x6A88);  // no key yet
  ASSERT_EQ(Sw(FileWrite(4, 0x4001, 0, key)), 0x9000);
  struct Cipher {
    std::uint8_t ins;
    const char* openssl;
  };
  for (Cipher cipher : {Cipher{0x46, "SM4-ECB"}, Cipher{0x47, "DES-EDE-ECB"}}) {
    SCOPED_TRACE(cipher.openssl);
    for (std::size_t length : {std::size_t{16}, std::size_t{1024}}) {
      Bytes plain = Pattern(length, 1);
      Reply enc = model.Execute(MakeCommand(cipher.ins, 0, 0x4001, plain));
      ASSERT_EQ(enc.sw, 0x9000);
      EXPECT_EQ(enc.data, OpensslEcb(cipher.openssl, key, true, plain));
      EXPECT_EQ(model.Execute(MakeCommand(cipher.ins, 1, 0x4001, enc.data)).data, plain);
    }
    EXPECT_EQ(Sw(MakeCommand(cipher.ins, 0, 0x4001, Bytes(24))), 0x6A87);
    EXPECT_EQ(Sw(MakeCommand(cipher.ins, 0, 0x4001, Bytes(1040))), 0x6A87);
    EXPECT_EQ(Sw(MakeCommand(cipher.ins, 2, 0x4001, Bytes(16))), 0x6B00);
    EXPECT_EQ(Sw(MakeCommand(cipher.ins, 0, 0xFFFF, Bytes(16))), 0x6A82);
  }
  EXPECT_EQ(Sw(MakeCommand(0x11)), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x46, 0, 0x4001, Bytes(16))), 0x6982);  // use right 1
}

TEST_F(KeyCryptoCommandsTest, HashTypeTwoIsSm3) {
  for (std::size_t length : {std::size_t{0}, std::size_t{3}, std::size_t{1024}}) {
    Bytes data = Pattern(length, 0x61);
    Reply r = model.Execute(MakeCommand(0x86, 0, 0, data));
    ASSERT_EQ(r.sw, 0x9000);
    EXPECT_EQ(r.data, OpensslDigest("SM3", data)) << length;
  }
  EXPECT_EQ(Sw(MakeCommand(0x86, 0, 0, Bytes(1025))), 0x6A87);
}

}  // namespace
}  // namespace keysim::testkit
