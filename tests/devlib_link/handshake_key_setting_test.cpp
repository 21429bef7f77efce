// The handshake key a user gives in a file named by ZEL_HANDSHAKE_PUBLIC_KEY_FILE: the PEM
// parser, the bounded file read, and enumerations that use the key named (or refuse to run).
// Key pairs are made here with OpenSSL, so no test key beyond the simulator's is kept.
#include "devlib/link/handshake_key_setting.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "devlib/link/card_backend.h"
#include "devlib/link/device_record.h"
#include "devlib/link/discovery.h"
#include "devlib/link/failure_log.h"
#include "devlib/link/status.h"
#include "keysim/crypto.h"
#include "keysim/hid_device.h"
#include "keysim/simulated_key.h"
#include "temp_root.h"
#include "winlayer/hid_backend.h"

namespace devlib {
namespace {

// Deleters for unique_ptr, so that each OpenSSL key and memory BIO is freed once when its owner
// leaves scope.
struct KeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
struct BioFree {
  void operator()(BIO* bio) const { BIO_free(bio); }
};

// Each call makes a new key pair: RSA of the given modulus size, or EC on P-256 for the not-RSA
// case.
KeyPtr RsaKey(unsigned bits) { return KeyPtr(EVP_RSA_gen(bits)); }
KeyPtr EcKey() { return KeyPtr(EVP_EC_gen("P-256")); }

enum class Form { kSubjectPublicKey, kRsaPublicKey, kPrivateKey };

// Writes key in the chosen form to a memory BIO and copies it out. A failed write is flagged as a
// test failure, but the function still returns whatever the BIO holds.
std::string Pem(EVP_PKEY* key, Form form) {
  std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
  int ok = 0;
  switch (form) {
    case Form::kSubjectPublicKey:
      ok = PEM_write_bio_PUBKEY(bio.get(), key);
      break;
    case Form::kRsaPublicKey: {  // PKCS#1, "RSA PUBLIC KEY"
      OSSL_ENCODER_CTX* encoder =
          OSSL_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_PUBLIC_KEY, "PEM", "type-specific", nullptr);
      ok = encoder != nullptr && OSSL_ENCODER_to_bio(encoder, bio.get());
      OSSL_ENCODER_CTX_free(encoder);
      break;
    }
    case Form::kPrivateKey:
      ok = PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
      break;
  }
  EXPECT_EQ(ok, 1);
  char* data = nullptr;
  // The data pointer refers to the BIO's own buffer, so the string copy has to be made before the
  // BIO is freed at the end of this scope.
  const long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(length));
}

// The modulus as the handshake's record holds it: 128 bytes, big-endian.
std::vector<std::uint8_t> Modulus(EVP_PKEY* key) {
  BIGNUM* n = nullptr;
  EXPECT_EQ(EVP_PKEY_get_bn_param(key, "n", &n), 1);
  // BN_bn2binpad pads with leading zeros to 128 bytes and returns -1 if the modulus is longer, so
  // a 1024-bit key gives exactly 128.
  std::vector<std::uint8_t> bytes(128);
  EXPECT_EQ(BN_bn2binpad(n, bytes.data(), 128), 128);
  BN_free(n);
  return bytes;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // An ASSERT in a void helper ends only this helper. The calling test keeps running.
  ASSERT_TRUE(out.good());
}

// The key pairs are made once per suite and shared by every test of this fixture and of
// HandshakeKeySetting, which derives from it.
class HandshakeKeyTexts : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    rsa1024_ = RsaKey(1024).release();
    rsa2048_ = RsaKey(2048).release();
    ec_ = EcKey().release();
  }
  // Frees the raw pointers that SetUpTestSuite released from KeyPtr, once, after the suite's last
  // test.
  static void TearDownTestSuite() {
    EVP_PKEY_free(rsa1024_);
    EVP_PKEY_free(rsa2048_);
    EVP_PKEY_free(ec_);
  }
  static EVP_PKEY* rsa1024_;
  static EVP_PKEY* rsa2048_;
  static EVP_PKEY* ec_;
};
EVP_PKEY* HandshakeKeyTexts::rsa1024_ = nullptr;
EVP_PKEY* HandshakeKeyTexts::rsa2048_ = nullptr;
EVP_PKEY* HandshakeKeyTexts::ec_ = nullptr;

// The SubjectPublicKeyInfo and PKCS#1 forms of one key must both give the same 128-byte modulus
// and a right-aligned exponent.
TEST_F(HandshakeKeyTexts, APemPublicKeyOf1024BitsIsTakenInEitherForm) {
  for (const Form form : {Form::kSubjectPublicKey, Form::kRsaPublicKey}) {
    const std::string pem = Pem(rsa1024_, form);
    HostRsaKey key{};
    ASSERT_EQ(Link_ParseHandshakeKeyPem(pem.data(), pem.size(), &key), HandshakeKeyProblem::kNone)
        << pem;
    EXPECT_EQ(key.bitLength, 1024u);
    EXPECT_EQ(std::vector<std::uint8_t>(key.modulus, key.modulus + 128), Modulus(rsa1024_));
    // 65537, right-aligned.
    EXPECT_EQ(key.exponent[125], 0x01);
    EXPECT_EQ(key.exponent[126], 0x00);
    EXPECT_EQ(key.exponent[127], 0x01);
    // 65537 is 0x010001 in the last three bytes, so the first 125 bytes of the exponent field must
    // all be zero.
    EXPECT_EQ(std::count(key.exponent, key.exponent + 125, 0), 125);
  }
}

// The key is filled with 0xA5 first. Any write the parser makes to bitLength then shows, because
// no success can leave 0xA5A5A5A5 there.
TEST_F(HandshakeKeyTexts, EveryOtherTextIsRefusedWithItsReasonAndLeavesTheKeyAlone) {
  const std::string good = Pem(rsa1024_, Form::kSubjectPublicKey);
  std::string truncated = good.substr(0, good.size() / 2);
  std::string withNul = good;
  // Byte 30 lies in the base64 body. The full size is passed, so the NUL must cause a refusal
  // rather than cut the text short.
  withNul[30] = '\0';
  // The first i2d_PUBKEY call, with a null output, gives the DER length. The second writes the DER
  // and moves cursor forward, giving the same key in binary instead of PEM.
  std::vector<std::uint8_t> der(static_cast<std::size_t>(i2d_PUBKEY(rsa1024_, nullptr)));
  unsigned char* cursor = der.data();
  i2d_PUBKEY(rsa1024_, &cursor);
  const std::string derText(der.begin(), der.end());
  struct Case {
    const char* name;
    std::string text;
    HandshakeKeyProblem problem;
  };
  // The too-long text appends kHandshakeKeyFileMax newlines, so it passes the limit whatever the
  // PEM's size. The 2048-bit key is refused for its size and the EC key for not being RSA.
  const Case cases[] = {
      {"empty", "", HandshakeKeyProblem::kEmpty},
      {"garbage", "not a key at all\n", HandshakeKeyProblem::kNotPublicKeyPem},
      {"truncated PEM", truncated, HandshakeKeyProblem::kNotPublicKeyPem},
      {"NUL inside", withNul, HandshakeKeyProblem::kNotPublicKeyPem},
      {"DER, not PEM", derText, HandshakeKeyProblem::kNotPublicKeyPem},
      {"private key", Pem(rsa1024_, Form::kPrivateKey), HandshakeKeyProblem::kNotPublicKeyPem},
      {"2048-bit RSA", Pem(rsa2048_, Form::kSubjectPublicKey), HandshakeKeyProblem::kWrongSize},
      {"EC key", Pem(ec_, Form::kSubjectPublicKey), HandshakeKeyProblem::kNotRsa},
      {"too long", good + std::string(kHandshakeKeyFileMax, '\n'), HandshakeKeyProblem::kTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRsaKey key;
    std::memset(&key, 0xA5, sizeof key);
    EXPECT_EQ(Link_ParseHandshakeKeyPem(c.text.data(), c.text.size(), &key), c.problem);
    EXPECT_EQ(key.bitLength, 0xA5A5A5A5u) << "the key is written only on success";
  }
}

// Checks the file reader's rules: a size up to kHandshakeKeyFileMax inclusive, a regular file
// only, and a nonzero system error only when the file cannot be opened.
TEST_F(HandshakeKeyTexts, TheFileReadTakesOnlyARegularFileOfKeyFileSize) {
  testsupport::TempDir dir;
  const std::string good = Pem(rsa1024_, Form::kSubjectPublicKey);
  const std::string keyFile = dir.path() + "/key.pem";
  WriteFile(keyFile, good);
  // A key file padded with blank lines up to the limit is still read whole.
  const std::string fullFile = dir.path() + "/full.pem";
  // This file is exactly kHandshakeKeyFileMax bytes, which is still accepted. largeFile is one
  // byte longer and is refused as too large.
  WriteFile(fullFile, good + std::string(kHandshakeKeyFileMax - good.size(), '\n'));
  const std::string largeFile = dir.path() + "/large.pem";
  WriteFile(largeFile, good + std::string(kHandshakeKeyFileMax - good.size() + 1, '\n'));
  const std::string fifo = dir.path() + "/fifo";
  // Opening a FIFO for reading normally waits for a writer. The case below expects it to be
  // refused as not a regular file.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    HandshakeKeyProblem problem;
    bool systemError;
  };
  const Case cases[] = {
      {keyFile, HandshakeKeyProblem::kNone, false},
      {fullFile, HandshakeKeyProblem::kNone, false},
      {largeFile, HandshakeKeyProblem::kTooLarge, false},
      {dir.path() + "/missing.pem", HandshakeKeyProblem::kUnreadable, true},
      {dir.path(), HandshakeKeyProblem::kNotRegularFile, false},
      {fifo, HandshakeKeyProblem::kNotRegularFile, false},  // and no wait for a writer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HostRsaKey key{};
    // systemError starts at -1, so a success only passes if the reader sets it to 0.
    int systemError = -1;
    EXPECT_EQ(Link_ReadHandshakeKeyFile(c.path.c_str(), &key, &systemError), c.problem);
    EXPECT_EQ(systemError != 0, c.systemError) << systemError;
  }
}

// No reader: the machine's PC/SC service, and any simulated reader on it, stays out.
class NoReaders final : public CardBackend {
 public:
  // Setting up the context and listing readers both succeed with an empty list, so enumeration
  // sees only the simulated HID keys. The per-card calls answer with a no-card status.
  CardStatus EstablishContext() override { return 0; }
  CardStatus ListReaders(std::vector<std::string>* names) override {
    names->clear();
    return 0;
  }
  CardStatus Connect(const char*, std::intptr_t*) override { return kNoSmartCard; }
  CardStatus Transmit(std::intptr_t, const std::uint8_t*, std::size_t, std::uint8_t*,
                      std::size_t*) override {
    return kNoSmartCard;
  }
  CardStatus Reconnect(std::intptr_t) override { return kNoSmartCard; }
  CardStatus Disconnect(std::intptr_t) override { return 0; }

 private:
  static constexpr CardStatus kNoSmartCard = 0x8010000C;
};

// Enumerations over a simulated HID key whose private handshake key is chosen per case.
class HandshakeKeySetting : public HandshakeKeyTexts {
 protected:
  // Every test installs the same backends and a sink that collects failure lines. It also forgets
  // any handshake key setting an earlier test read, because the setting is kept once it has been
  // read.
  void SetUp() override {
    Link_SetCardBackendForTesting(&noReaders_);
    winlayer::hid::SetHidBackendForTesting(hid_);
    Link_SetFailureLogSinkForTesting([this](const std::string& line) { lines_.push_back(line); });
    Link_ForgetHandshakeKeySettingForTesting();
  }
  void TearDown() override {
    Link_ForgetHandshakeKeySettingForTesting();
    Link_SetFailureLogSinkForTesting(nullptr);
    winlayer::hid::SetHidBackendForTesting(nullptr);
    Link_SetCardBackendForTesting(nullptr);
  }
  // The root is a function-local static, so it lasts until the process ends and covers every test
  // in the suite.
  static void SetUpTestSuite() {
    HandshakeKeyTexts::SetUpTestSuite();
    static testsupport::ScopedPlatformRoot root;
  }

  // A simulated key that answers the handshake with the private half of `pair`.
  std::string PlugKeyHolding(EVP_PKEY* pair) {
    // Adds the key to the simulated HID backend and returns its device path, which the tests
    // compare with the device list entries.
    return hid_->AddKey(std::make_shared<keysim::SimulatedKey>(
        keysim::KeyConfig{}, keysim::HandshakeKey::FromPem(Pem(pair, Form::kPrivateKey))));
  }
  std::string PlugKeyHoldingTheBuiltInPair() {
    return hid_->AddKey(std::make_shared<keysim::SimulatedKey>(keysim::KeyConfig{},
                                                               keysim::HandshakeKey::BuiltIn()));
  }
  std::uint32_t Enumerate(std::uint32_t* count) {
    // count starts at 99, so a result of 0 or 1 proves that Link_Enum wrote it.
    DeviceInfo infos[kDeviceListSize];
    *count = 99;
    return Link_Enum(infos, count);
  }

  NoReaders noReaders_;
  testsupport::TempDir dir_;
  std::shared_ptr<keysim::SimHidBackend> hid_ = std::make_shared<keysim::SimHidBackend>();
  std::vector<std::string> lines_;
};

// Two keys are plugged in: one holds the built-in pair and one holds the file's key. Only the
// second passes the handshake, so the file's key takes the built-in key's place.
TEST_F(HandshakeKeySetting, TheKeyOfTheNamedFileIsTheOneTheHandshakeUses) {
  const std::string keyFile = dir_.path() + "/key.pem";
  WriteFile(keyFile, Pem(rsa1024_, Form::kSubjectPublicKey));
  testsupport::ScopedEnv setting(kHandshakeKeyFileVariable, keyFile.c_str());
  PlugKeyHoldingTheBuiltInPair();
  const std::string holder = PlugKeyHolding(rsa1024_);
  std::uint32_t count = 0;
  ASSERT_EQ(Enumerate(&count), DEV_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(Link_DeviceList().entries[0].path, holder)
      << "only the key holding the named key's private half answers";

  // Read once: the file going away later changes nothing in this process.
  ASSERT_EQ(std::remove(keyFile.c_str()), 0);
  ASSERT_EQ(Enumerate(&count), DEV_OK);
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(Link_DeviceList().entries[0].path, holder);
}

// An unset variable and an empty one both leave the built-in key in force. Each pass makes a new
// HID backend, so keys plugged in the previous pass are gone.
TEST_F(HandshakeKeySetting, WithoutTheVariableTheBuiltInKeyStays) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(value == nullptr ? "unset" : "empty");
    Link_ForgetHandshakeKeySettingForTesting();
    hid_ = std::make_shared<keysim::SimHidBackend>();
    winlayer::hid::SetHidBackendForTesting(hid_);
    testsupport::ScopedEnv setting(kHandshakeKeyFileVariable, value);
    PlugKeyHolding(rsa1024_);
    const std::string holder = PlugKeyHoldingTheBuiltInPair();
    std::uint32_t count = 0;
    ASSERT_EQ(Enumerate(&count), DEV_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(Link_DeviceList().entries[0].path, holder)
        << "only the key holding the built-in pair answers";
  }
}

// Each unusable file makes Link_Enum fail with DEV_ERR_COMM and leaves the device list empty. It
// writes exactly one failure line, which names the variable, the reason and the path.
TEST_F(HandshakeKeySetting, ANamedKeyThatCannotBeUsedFailsTheEnumerationAndSaysWhy) {
  const std::string wrongSize = dir_.path() + "/rsa2048.pem";
  WriteFile(wrongSize, Pem(rsa2048_, Form::kSubjectPublicKey));
  struct Case {
    std::string path;
    const char* why;
  };
  const Case cases[] = {
      {dir_.path() + "/missing.pem", "cannot be read (No such file or directory)"},
      {wrongSize, "not a 1024-bit RSA key"},
      {dir_.path(), "not a regular file"},
  };
  PlugKeyHoldingTheBuiltInPair();  // the built-in key would have found this one
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The setting is forgotten for each case, so each case's path is read afresh.
    Link_ForgetHandshakeKeySettingForTesting();
    testsupport::ScopedEnv setting(kHandshakeKeyFileVariable, c.path.c_str());
    lines_.clear();
    std::uint32_t count = 0;
    EXPECT_EQ(Enumerate(&count), DEV_ERR_COMM);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Link_DeviceList().count, 0u);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_EQ(lines_[0], std::string("devlib: Link_HandshakeKeyInForce: "
                                     "ZEL_HANDSHAKE_PUBLIC_KEY_FILE: ") +
                             c.why + ": \"" + c.path + "\" -> 0xF0000004\n");
    // No key listed, so nothing can be opened either.
    std::uint32_t handle = 0;
    EXPECT_EQ(Link_Open(&handle, 0), DEV_ERR_INVALID_PARAM);
  }
}

}  // namespace
}  // namespace devlib
