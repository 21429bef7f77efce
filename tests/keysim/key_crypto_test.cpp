// The key's cryptographic engine: generated keys are checked by relations with OpenSSL's own
// high-level interface (never by fixed key bytes), ciphers and hashes by published vectors.
//   SM3: GB/T 32905 examples ("abc", "abcd" x 16) and the digest of nothing.
//   SM4: GB/T 32907 example (key = plaintext = 0123456789ABCDEFFEDCBA9876543210).
//   RC4: RFC 6229 (keys 0102030405 and 0102..10, offset 0) and the classic short vectors.
//   TDES: FIPS 46 single-DES vector with K1 = K2, and E(K1) D(K2) E(K1) composed of single DES.
#include "keysim/key_crypto.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <cstring>
#include <memory>
#include <string>

#include "in_process_host.h"
#include "openssl_verdicts.h"

namespace keysim::testkit {
namespace {

// OpenSSL: block type 2 padding and the public operation.
Bytes OpensslEncryptPkcs1(const RsaPublicKeyRecord& rec, const Bytes& input) {
  // The public key is rebuilt as an OpenSSL key through OpensslRsaPublic, so this encryption does
  // not use the key's own RSA code and gives an independent ciphertext for the private decryption
  // to open.
  Ptr<EVP_PKEY> key = OpensslRsaPublic(rec);
  Ptr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new(key.get(), nullptr));
  // 256 bytes holds a ciphertext for the largest modulus of 2048 bits. n starts as the buffer's
  // capacity, EVP_PKEY_encrypt replaces it with the real length, and the buffer is then cut to
  // that length.
  Bytes out(256);
  std::size_t n = out.size();
  // Because of the && chain, each OpenSSL step runs only if the one before it succeeded. Any
  // failure returns an empty vector, which the caller's size check against k then reports.
  bool ok = EVP_PKEY_encrypt_init(ctx.get()) > 0 &&
            EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) > 0 &&
            EVP_PKEY_encrypt(ctx.get(), out.data(), &n, input.data(), input.size()) > 0;
  if (!ok) return {};
  out.resize(n);
  return out;
}

// Fixture parameterised by the modulus size in bits; SetUp generates a fresh pair for every test.
class RsaKeyPair : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  void SetUp() override {
    ASSERT_EQ(GenerateRsaKeyPair(GetParam(), key), CryptoStatus::kOk);
    // k is the modulus length in bytes: 1024 / 8 = 128 and 2048 / 8 = 256. The record arrays are
    // 256 bytes wide, so for 1024 bits everything from index k up is unused.
    k = GetParam() / 8;
  }
  RsaPrivateKeyRecord key{};
  std::size_t k = 0;
};

TEST_P(RsaKeyPair, RecordHoldsBitLengthExponentAndFullWidthModulus) {
  // The record's 32-bit fields are little-endian.
  EXPECT_EQ(LoadLe32(key.publicKey.bitLength), GetParam());
  EXPECT_EQ(LoadLe32(key.publicKey.publicExponent), 65537u);
  // The modulus is big-endian, so a top byte of at least 0x80 means its highest bit is set and the
  // number has exactly the requested bit count.
  EXPECT_GE(key.publicKey.modulus[0], 0x80);  // exactly bits long
  // The value sits at the start of the 256-byte array and the tail is zero. For 1024 bits, indices
  // 128 to 255 must all be 0; for 2048 bits both ranges are empty.
  EXPECT_EQ(Bytes(key.publicKey.modulus + k, key.publicKey.modulus + 256), Bytes(256 - k, 0));
  EXPECT_EQ(Bytes(key.privateExponent + k, key.privateExponent + 256), Bytes(256 - k, 0));
  // Within its k bytes the private exponent must not be all zero.
  EXPECT_NE(Bytes(key.privateExponent, key.privateExponent + k), Bytes(k, 0));

  // A second generation must give a different modulus, which shows that each generation draws
  // fresh randomness.
  RsaPrivateKeyRecord other{};
  ASSERT_EQ(GenerateRsaKeyPair(GetParam(), other), CryptoStatus::kOk);
  EXPECT_NE(std::memcmp(other.publicKey.modulus, key.publicKey.modulus, k), 0);
}

TEST_P(RsaKeyPair, Pkcs1SignatureRecoversWithOpenssl) {
  // The lengths are one byte, 20 bytes and k - kPkcs1Overhead, the longest message the padding
  // still leaves room for.
  for (std::size_t length : {std::size_t{1}, std::size_t{20}, k - kPkcs1Overhead}) {
    Bytes message = Random(length);
    CryptoResult sig = RsaPrivate(key, RsaPadding::kPkcs1, message.data(), message.size());
    ASSERT_TRUE(sig.ok()) << length;
    ASSERT_EQ(sig.data.size(), k);
    // OpensslRecoverPkcs1 applies OpenSSL's public operation and strips type 1 padding. Getting
    // the message back shows that the key signs in the standard block format.
    EXPECT_EQ(OpensslRecoverPkcs1(key.publicKey, sig.data), message) << length;
    // The block under the signature is 00 01 FF..FF 00 message.
    CryptoResult block = RsaPublicRecover(key.publicKey, RsaPadding::kRaw, sig.data.data(), k);
    ASSERT_TRUE(block.ok());
    // Worked case for k = 128 and a 20-byte message: resize to 128 - 20 - 1 = 107 fills indices 2
    // to 106 with FF. The 00 separator lands at index 107 and the 20 message bytes end at index
    // 127.
    Bytes expected = {0x00, 0x01};
    expected.resize(k - length - 1, 0xFF);
    expected.push_back(0x00);
    expected.insert(expected.end(), message.begin(), message.end());
    EXPECT_EQ(block.data, expected);
    // Recovery with PKCS#1 padding must strip the block and give only the message.
    CryptoResult recovered =
        RsaPublicRecover(key.publicKey, RsaPadding::kPkcs1, sig.data.data(), k);
    ASSERT_TRUE(recovered.ok());
    EXPECT_EQ(recovered.data, message);
  }
}

TEST_P(RsaKeyPair, Pkcs1EncryptionBothWaysWithOpenssl) {
  // This is the longest message that type 2 padding can carry.
  Bytes message = Random(k - kPkcs1Overhead);
  // OpenSSL encrypts, the key decrypts.
  Bytes cipher = OpensslEncryptPkcs1(key.publicKey, message);
  // If the OpenSSL call failed, the empty result also fails here.
  ASSERT_EQ(cipher.size(), k);
  CryptoResult plain = RsaPrivateDecrypt(key, RsaPadding::kPkcs1, cipher.data(), cipher.size());
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.data, message);
  // The key encrypts: a random non-zero fill under block type 2, different every time.
  CryptoResult c1 = RsaPublic(key.publicKey, RsaPadding::kPkcs1, message.data(), 16);
  CryptoResult c2 = RsaPublic(key.publicKey, RsaPadding::kPkcs1, message.data(), 16);
  ASSERT_TRUE(c1.ok() && c2.ok());
  EXPECT_NE(c1.data, c2.data);
  // A raw private operation reveals the block under c1: 00 02, a non-zero random fill, a 00
  // separator, and then the 16 data bytes.
  CryptoResult block = RsaPrivateDecrypt(key, RsaPadding::kRaw, c1.data.data(), k);
  ASSERT_TRUE(block.ok());
  EXPECT_EQ(block.data[0], 0x00);
  EXPECT_EQ(block.data[1], 0x02);
  // For k = 128 the fill covers indices 2 to 110, the separator is at 111 (k - 17), and the data
  // occupy 112 to 127.
  for (std::size_t i = 2; i < k - 17; ++i) EXPECT_NE(block.data[i], 0x00) << i;
  EXPECT_EQ(block.data[k - 17], 0x00);
  EXPECT_EQ(Bytes(block.data.end() - 16, block.data.end()),
            Bytes(message.begin(), message.begin() + 16));
  // Full PKCS#1 decryption of the same ciphertext strips the padding.
  plain = RsaPrivateDecrypt(key, RsaPadding::kPkcs1, c1.data.data(), k);
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain.data, Bytes(message.begin(), message.begin() + 16));
}

TEST_P(RsaKeyPair, RawOperationsAreInversesAndKeepLeadingZeros) {
  // Clearing the top two bytes keeps x below any modulus whose top byte is at least 0x80, which
  // the record test requires, so both raw operations must accept x.
  Bytes x = Random(k);
  x[0] = 0;
  x[1] = 0;  // below the modulus, and a result that may start with zeros stays k bytes
  CryptoResult y = RsaPrivate(key, RsaPadding::kRaw, x.data(), k);
  ASSERT_TRUE(y.ok());
  // The output is always exactly k bytes, even when its numeric value starts with zero bytes. A
  // shorter result would break the byte comparisons that follow.
  ASSERT_EQ(y.data.size(), k);
  // The public operation undoes the private one, so the two raw operations are inverses.
  CryptoResult back = RsaPublic(key.publicKey, RsaPadding::kRaw, y.data.data(), k);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back.data, x);
  // The reverse order, public first and then private, must also round-trip.
  CryptoResult z = RsaPublic(key.publicKey, RsaPadding::kRaw, x.data(), k);
  ASSERT_TRUE(z.ok());
  CryptoResult again = RsaPrivateDecrypt(key, RsaPadding::kRaw, z.data.data(), k);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.data, x);
}

TEST_P(RsaKeyPair, RefusesWrongLengthsValuesAndPadding) {
  // k bytes of FF form the largest k-byte number, so it is at least as large as any modulus of
  // that length.
  const Bytes big(k, 0xFF);  // not below the modulus
  const Bytes small(k, 0x01);
  // A block that is not type 2 padding: 00 01 ... under the public key.
  Bytes type1 = small;
  type1[0] = 0;
  CryptoResult notType2 = RsaPublic(key.publicKey, RsaPadding::kRaw, type1.data(), k);
  ASSERT_TRUE(notType2.ok());
  // Every call runs while the array is initialised, before any check. Each entry pairs a result
  // with the status it must carry; k - 10 bytes is longer than the padding can fit, and a padding
  // value of 2 must come back as kBadLength.
  struct Case {
    const char* name;
    CryptoResult result;
    CryptoStatus expected;
  } cases[] = {
      {"pkcs1 sign, k - 10 bytes", RsaPrivate(key, RsaPadding::kPkcs1, big.data(), k - 10),
       CryptoStatus::kBadLength},
      {"pkcs1 encrypt, k - 10 bytes",
       RsaPublic(key.publicKey, RsaPadding::kPkcs1, big.data(), k - 10), CryptoStatus::kBadLength},
      {"raw private, k - 1 bytes", RsaPrivate(key, RsaPadding::kRaw, small.data(), k - 1),
       CryptoStatus::kBadLength},
      {"raw public, k + 1 bytes",
       RsaPublic(key.publicKey, RsaPadding::kRaw, Bytes(k + 1, 1).data(), k + 1),
       CryptoStatus::kBadLength},
      {"raw private, not below n", RsaPrivate(key, RsaPadding::kRaw, big.data(), k),
       CryptoStatus::kBadInput},
      {"raw public, not below n", RsaPublic(key.publicKey, RsaPadding::kRaw, big.data(), k),
       CryptoStatus::kBadInput},
      {"pkcs1 decrypt, short", RsaPrivateDecrypt(key, RsaPadding::kPkcs1, small.data(), k - 1),
       CryptoStatus::kBadLength},
      {"pkcs1 decrypt, no type 2 padding",
       RsaPrivateDecrypt(key, RsaPadding::kPkcs1, notType2.data.data(), k),
       CryptoStatus::kBadInput},
      {"pkcs1 recover, no type 1 padding",
       RsaPublicRecover(key.publicKey, RsaPadding::kPkcs1, small.data(), k),
       CryptoStatus::kBadInput},
      {"unknown padding flag", RsaPrivate(key, static_cast<RsaPadding>(2), small.data(), k),
       CryptoStatus::kBadLength},
  };
  // On failure the case name identifies which refusal went wrong.
  for (const Case& c : cases) EXPECT_EQ(c.result.status, c.expected) << c.name;
}

// The name generator turns each parameter into its decimal text, so the instances end in /1024 and
// /2048.
INSTANTIATE_TEST_SUITE_P(BothSizes, RsaKeyPair, ::testing::Values(1024u, 2048u),
                         [](const auto& info) { return std::to_string(info.param); });

// Starts from one valid 1024-bit pair and spoils a single field per case. Every spoiled record
// must make signing return kBadKey.
TEST(RsaRecord, MalformedKeysAreRefused) {
  RsaPrivateKeyRecord good{};
  ASSERT_EQ(GenerateRsaKeyPair(1024, good), CryptoStatus::kOk);
  const Bytes input(10, 0x42);
  struct Case {
    const char* name;
    // A plain function pointer, which the captureless lambdas below convert to.
    void (*spoil)(RsaPrivateKeyRecord&);
  } cases[] = {
      {"bit length 4096", [](RsaPrivateKeyRecord& r) { StoreLe32(r.publicKey.bitLength, 4096); }},
      {"bit length 0", [](RsaPrivateKeyRecord& r) { StoreLe32(r.publicKey.bitLength, 0); }},
      {"even exponent", [](RsaPrivateKeyRecord& r) { StoreLe32(r.publicKey.publicExponent, 4); }},
      {"exponent 1", [](RsaPrivateKeyRecord& r) { StoreLe32(r.publicKey.publicExponent, 1); }},
      {"modulus shorter than its bit length",
       [](RsaPrivateKeyRecord& r) { r.publicKey.modulus[0] = 0x01; }},
      {"even modulus", [](RsaPrivateKeyRecord& r) { r.publicKey.modulus[127] &= 0xFE; }},
      {"zero private exponent",
       [](RsaPrivateKeyRecord& r) { std::memset(r.privateExponent, 0, 256); }},
      {"private exponent not below n",
       [](RsaPrivateKeyRecord& r) { std::memset(r.privateExponent, 0xFF, 128); }},
  };
  // In the cases, modulus[0] = 0x01 gives the modulus fewer bits than declared, and modulus[127]
  // is the last byte of a 1024-bit big-endian modulus, so clearing its low bit makes the modulus
  // even. Filling 128 bytes of the exponent with FF makes it the largest 1024-bit value, which is
  // not below n.
  for (const Case& c : cases) {
    // Each case copies the good record, so only one field is wrong at a time.
    RsaPrivateKeyRecord bad = good;
    c.spoil(bad);
    EXPECT_EQ(RsaPrivate(bad, RsaPadding::kPkcs1, input.data(), input.size()).status,
              CryptoStatus::kBadKey)
        << c.name;
  }
  // 1536 is not an accepted size. Because good held a valid pair before the call, the byte-by-byte
  // check below shows that a failed generation leaves the output record all zero.
  EXPECT_EQ(GenerateRsaKeyPair(1536, good), CryptoStatus::kBadLength);
  EXPECT_EQ(Bytes(reinterpret_cast<std::uint8_t*>(&good),
                  reinterpret_cast<std::uint8_t*>(&good) + sizeof good),
            Bytes(sizeof good, 0));
}

// ---- ECDSA and SM2, checked against OpenSSL's verification ----

struct CurveCase {
  EccCurve curve;
  // The value the records' bitLength field holds for this curve, which CurveOfBitLength must map
  // back to the curve.
  std::uint32_t word;
  // Used only to build the test instance names.
  const char* keyType;
  std::size_t field;  // coordinate bytes
};

// Fixture parameterised by curve; SetUp generates a fresh private and public record for every
// test.
class EccKeyPair : public ::testing::TestWithParam<CurveCase> {
 protected:
  void SetUp() override {
    ASSERT_EQ(GenerateEccKeyPair(GetParam().curve, priv, pub), CryptoStatus::kOk);
  }
  EccPrivateKeyRecord priv{};
  EccPublicKeyRecord pub{};
};

TEST_P(EccKeyPair, RecordsCarryTheCurveWord) {
  const CurveCase& c = GetParam();
  EXPECT_EQ(LoadLe32(pub.bitLength), c.word);
  EXPECT_EQ(LoadLe32(priv.bitLength), c.word);
  EccCurve named{};
  // CurveOfBitLength reverses the mapping and reports false for a word it does not know.
  ASSERT_TRUE(CurveOfBitLength(c.word, named));
  EXPECT_EQ(named, c.curve);
  // Coordinates narrower than 32 bytes are right-aligned.
  const std::size_t pad = kEccHalf - c.field;
  EXPECT_EQ(Bytes(pub.point, pub.point + pad), Bytes(pad, 0));
  EXPECT_EQ(Bytes(pub.point + kEccHalf, pub.point + kEccHalf + pad), Bytes(pad, 0));
  EXPECT_EQ(Bytes(priv.scalar, priv.scalar + pad), Bytes(pad, 0));
  // OpensslEccPublic returns null when OpenSSL does not accept the record's point.
  EXPECT_TRUE(OpensslEccPublic(pub) != nullptr);  // a point OpenSSL accepts
}

TEST_P(EccKeyPair, SignatureVerifiesHereAndWithOpenssl) {
  // The digest lengths are shorter than, equal to and longer than the 24-byte P-192 field. 32 is
  // the longest accepted length, and 33 is refused in the next test.
  for (std::size_t length : {1, 20, 24, 32}) {
    Bytes digest = Random(length);
    CryptoResult sig = EccSign(priv, digest.data(), digest.size());
    ASSERT_TRUE(sig.ok()) << length;
    ASSERT_EQ(sig.data.size(), kEccSignatureSize);
    EXPECT_EQ(EccVerify(pub, digest.data(), digest.size(), sig.data.data()), CryptoStatus::kOk)
        << length;
    // OpenSSL's verifier must also accept the signature, which shows it is in the standard form
    // for the curve's algorithm.
    EXPECT_TRUE(OpensslEccVerify(pub, digest, sig.data)) << length;

    // Flipping one bit of the digest, or of the signature, must give kBadSignature rather than any
    // other status.
    Bytes otherDigest = digest;
    otherDigest[0] ^= 0x01;
    EXPECT_EQ(EccVerify(pub, otherDigest.data(), length, sig.data.data()),
              CryptoStatus::kBadSignature);
    Bytes otherSig = sig.data;
    otherSig[63] ^= 0x01;
    EXPECT_EQ(EccVerify(pub, digest.data(), length, otherSig.data()), CryptoStatus::kBadSignature);
  }
}

TEST_P(EccKeyPair, RefusesMalformedKeysLengthsAndForeignSignatures) {
  const CurveCase& c = GetParam();
  Bytes digest = Random(32);
  CryptoResult sig = EccSign(priv, digest.data(), digest.size());
  ASSERT_TRUE(sig.ok());

  EccPrivateKeyRecord otherPriv{};
  EccPublicKeyRecord otherPub{};
  ASSERT_EQ(GenerateEccKeyPair(c.curve, otherPriv, otherPub), CryptoStatus::kOk);
  // A signature made with one pair must not verify under another pair on the same curve.
  EXPECT_EQ(EccVerify(otherPub, digest.data(), 32, sig.data.data()), CryptoStatus::kBadSignature);

  EccPublicKeyRecord offCurve = pub;
  // Flipping the low bit of Y's last byte moves the point off the curve. This must be reported as
  // kBadKey, distinct from a bad signature.
  offCurve.point[63] ^= 0x01;
  EXPECT_EQ(EccVerify(offCurve, digest.data(), 32, sig.data.data()), CryptoStatus::kBadKey);
  EccPublicKeyRecord wrongWord = pub;
  // 224 is not the word of any curve listed in the instantiation, so the record is refused as a
  // key.
  StoreLe32(wrongWord.bitLength, 224);
  EXPECT_EQ(EccVerify(wrongWord, digest.data(), 32, sig.data.data()), CryptoStatus::kBadKey);
  // Zero-length and 33-byte digests are refused by length.
  EXPECT_EQ(EccVerify(pub, digest.data(), 0, sig.data.data()), CryptoStatus::kBadLength);
  EXPECT_EQ(EccVerify(pub, Random(33).data(), 33, sig.data.data()), CryptoStatus::kBadLength);

  EccPrivateKeyRecord zero = priv;
  // A zero scalar and an all-FF scalar (not below the group order) are both refused as keys.
  // Signing an empty digest is refused by length.
  std::memset(zero.scalar, 0, sizeof zero.scalar);
  EXPECT_EQ(EccSign(zero, digest.data(), 32).status, CryptoStatus::kBadKey);
  EccPrivateKeyRecord huge = priv;
  std::memset(huge.scalar, 0xFF, sizeof huge.scalar);  // not below the order
  EXPECT_EQ(EccSign(huge, digest.data(), 32).status, CryptoStatus::kBadKey);
  EXPECT_EQ(EccSign(priv, digest.data(), 0).status, CryptoStatus::kBadLength);
}

// Names join keyType with the word's decimal text, for example EC192 and EC256.
INSTANTIATE_TEST_SUITE_P(AllCurves, EccKeyPair,
                         ::testing::Values(CurveCase{EccCurve::kP192, 192, "EC", 24},
                                           CurveCase{EccCurve::kP256, 256, "EC", 32},
                                           CurveCase{EccCurve::kSm2, 0x8100, "SM2", 32}),
                         [](const auto& info) {
                           return std::string(info.param.keyType) + std::to_string(info.param.word);
                         });

// ---- Symmetric ciphers, SM3, RC4 ----

TEST(Sm4, PublishedVectorAndBlockwiseEcb) {
  // Here the published key and plaintext are the same 16-byte value, so key is also used as the
  // input.
  const Bytes key = Hex("0123456789ABCDEFFEDCBA9876543210");
  const Bytes cipher = Hex("681EDF34D206965E86B3E94F536E4246");
  // Two identical plaintext blocks, which ECB must encrypt to two identical ciphertext blocks.
  Bytes two = key;
  two.insert(two.end(), key.begin(), key.end());
  CryptoResult enc = Sm4Ecb(key.data(), CipherDirection::kEncrypt, two.data(), two.size());
  ASSERT_TRUE(enc.ok());
  Bytes expected = cipher;
  expected.insert(expected.end(), cipher.begin(), cipher.end());  // ECB: equal blocks
  EXPECT_EQ(enc.data, expected);
  // Decrypting all 32 bytes must return both blocks.
  CryptoResult dec = Sm4Ecb(key.data(), CipherDirection::kDecrypt, enc.data.data(), 32);
  ASSERT_TRUE(dec.ok());
  EXPECT_EQ(dec.data, two);
}

TEST(Tdes, TwoKeyEdeMatchesSingleDesComposition) {
  const Bytes p = Hex("0123456789ABCDEF");
  // K1 = K2: two-key TDES is single DES.
  const Bytes same = Hex("133457799BBCDFF1133457799BBCDFF1");
  // With K1 = K2, encrypt-decrypt-encrypt reduces to one DES encryption, so the 16-byte key must
  // reproduce the single-DES vector for its first half.
  CryptoResult enc = TdesEcb(same.data(), CipherDirection::kEncrypt, p.data(), 8);
  ASSERT_TRUE(enc.ok());
  EXPECT_EQ(enc.data, Hex("85E813540F0AB405"));

  // E_K1(D_K2(E_K1(x))) from single DES (one block of the channel's DES: the chain of a
  // single block is plain ECB, encrypting for requests and decrypting for replies).
  const Bytes key = Hex("0123456789ABCDEF23456789ABCDEF01");
  // k1 receives bytes 0 to 7 of the key and k2 receives bytes 8 to 15.
  ChannelKey k1{}, k2{};
  std::copy(key.begin(), key.begin() + 8, k1.begin());
  std::copy(key.begin() + 8, key.end(), k2.begin());
  // Encrypt under k1, decrypt under k2, then encrypt under k1, done one DES block at a time.
  Bytes step = ChainEncryptRequest(k1, p.data(), 8);
  step = ChainEncryptReply(k2, step.data(), 8);
  step = ChainEncryptRequest(k1, step.data(), 8);
  // Two equal blocks, each of which must come out as the composed value.
  Bytes twoBlocks = p;
  twoBlocks.insert(twoBlocks.end(), p.begin(), p.end());
  enc = TdesEcb(key.data(), CipherDirection::kEncrypt, twoBlocks.data(), 16);
  ASSERT_TRUE(enc.ok());
  EXPECT_EQ(Bytes(enc.data.begin(), enc.data.begin() + 8), step);
  EXPECT_EQ(Bytes(enc.data.begin() + 8, enc.data.end()), step);
  // Decryption must return both blocks unchanged.
  CryptoResult dec = TdesEcb(key.data(), CipherDirection::kDecrypt, enc.data.data(), 16);
  ASSERT_TRUE(dec.ok());
  EXPECT_EQ(dec.data, twoBlocks);
}

// SM4 takes only multiples of 16 bytes and TDES only multiples of 8, and zero is refused by both.
// 24 is a multiple of 8 but not of 16. The 40-byte data buffer covers every length tested.
TEST(SymmetricCiphers, RefuseLengthsOutsideWholeBlocks) {
  const Bytes key(16, 0x11);
  const Bytes data(40, 0x22);
  struct Case {
    const char* name;
    CryptoResult (*fn)(const std::uint8_t*, CipherDirection, const std::uint8_t*, std::size_t);
    std::size_t length;
    bool ok;
  } cases[] = {
      {"sm4 0", Sm4Ecb, 0, false},  {"sm4 15", Sm4Ecb, 15, false},  {"sm4 24", Sm4Ecb, 24, false},
      {"sm4 32", Sm4Ecb, 32, true}, {"tdes 0", TdesEcb, 0, false},  {"tdes 7", TdesEcb, 7, false},
      {"tdes 8", TdesEcb, 8, true}, {"tdes 40", TdesEcb, 40, true},
  };
  for (const Case& c : cases) {
    // Both ciphers receive the same 16-byte key.
    CryptoResult r = c.fn(key.data(), CipherDirection::kEncrypt, data.data(), c.length);
    EXPECT_EQ(r.ok(), c.ok) << c.name;
    EXPECT_EQ(r.status, c.ok ? CryptoStatus::kOk : CryptoStatus::kBadLength) << c.name;
    // A refusal returns no data, and success returns exactly as many bytes as were given.
    EXPECT_EQ(r.data.size(), c.ok ? c.length : 0u) << c.name;
  }
}

TEST(Sm3, PublishedVectors) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"abc", "66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0"},
      {std::string(16 * 4, ' '),
       "DEBE9FF92275B8A138604889C18E5A4D6FDB70E5387E5765293DCBA39C0C5732"},
      {"", "1AB21D8355CFA17F8E61194831E81A8F22BEC8C728FEFB747ED035EB5082AA2B"},
  };
  // Rewrites the 64-character string four characters at a time, so it becomes "abcd" repeated 16
  // times.
  for (std::size_t i = 0; i < 16; ++i) cases[1].input.replace(i * 4, 4, "abcd");
  for (const Case& c : cases) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(c.input.data());
    // On failure the input is printed; it is empty for the digest of nothing.
    EXPECT_EQ(Sm3(data, c.input.size()), Hex(c.digest)) << c.input;
  }
}

TEST(Rc4, PublishedVectorsAndInverse) {
  struct Case {
    Bytes key;
    Bytes plain;
    const char* cipher;
  } cases[] = {
      {Hex("0102030405"), Bytes(32, 0),
       "B2396305F03DC027CCC3524A0A1118A86982944F18FC82D589C403A47A0D0919"},
      {Hex("0102030405060708090A0B0C0D0E0F10"), Bytes(16, 0), "9AC7CC9A609D1EF7B2932899CDE41B97"},
      {Bytes{'K', 'e', 'y'}, Bytes{'P', 'l', 'a', 'i', 'n', 't', 'e', 'x', 't'},
       "BBF316E8D940AF0AD3"},
      {Bytes{'S', 'e', 'c', 'r', 'e', 't'},
       Bytes{'A', 't', 't', 'a', 'c', 'k', ' ', 'a', 't', ' ', 'd', 'a', 'w', 'n'},
       "45A01F645FC35B383552544B9BF5"},
  };
  // RC4 works in place and is its own inverse: applying the same key a second time must return the
  // plaintext.
  for (const Case& c : cases) {
    Bytes data = c.plain;
    ASSERT_TRUE(Rc4Apply(c.key.data(), c.key.size(), data.data(), data.size()));
    EXPECT_EQ(data, Hex(c.cipher)) << c.cipher;
    ASSERT_TRUE(Rc4Apply(c.key.data(), c.key.size(), data.data(), data.size()));
    EXPECT_EQ(data, c.plain);
  }
  // A null key of length zero is refused, and the buffer must be left untouched.
  Bytes data(4, 0x5A);
  EXPECT_FALSE(Rc4Apply(nullptr, 0, data.data(), data.size()));
  EXPECT_EQ(data, Bytes(4, 0x5A));
}

}  // namespace
}  // namespace keysim::testkit
