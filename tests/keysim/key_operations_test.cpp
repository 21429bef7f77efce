// Every key operation end to end: the device library's command builders against simulated
// keys over both transports (in-process HID, and the vpcd card behind the test pcscd).
// Results are checked by relations (a signature verifies with OpenSSL, a decryption gives the
// plaintext back), never against fixed key bytes.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devlib/cmd/commands.h"
#include "devlib/link/discovery.h"
#include "devlib/link/locks.h"
#include "devlib/link/status.h"
#include "keysim/hid_device.h"
#include "keysim/simulated_key.h"
#include "openssl_verdicts.h"
#include "pcsc_support.h"
#include "temp_root.h"
#include "winlayer/hid_backend.h"

// The device library keeps one smart-card context for the life of the process; pcsc-lite
// holds its allocation behind a numeric handle, which LeakSanitizer cannot follow.
extern "C" const char* __lsan_default_suppressions() { return "leak:libpcsclite.so\n"; }

namespace {

using keysim::Bytes;
// The fixed clock that the clock test expects to read back.
constexpr std::uint32_t kClock = 1'700'000'000;
const std::string kAdmin = keysim::KeyConfig{}.adminPin;
const std::string kUser = keysim::KeyConfig{}.userPin;

// All keys share the first seven hardware id bytes and differ only in the last byte, which Open
// uses to tell them apart.
keysim::KeyConfig Config(std::uint8_t id) {
  keysim::KeyConfig c;
  c.hardwareId = {0x45, 0x32, 0x45, 0x00, 0x00, 0x00, 0x00, id};
  c.fixedClock = kClock;
  return c;
}

// The keys for the whole suite: one behind the card reader (put in only when a card test
// runs, since a card takes pcscd's polling to appear), one HID key, and a HID son key that a
// mother on either transport initialises.
struct Keys {
  testsupport::ScopedPlatformRoot root;
  keysim::testkit::PcscdLock lock;
  std::shared_ptr<keysim::SimulatedKey> card = std::make_shared<keysim::SimulatedKey>(Config(1));
  std::shared_ptr<keysim::SimulatedKey> hid = std::make_shared<keysim::SimulatedKey>(Config(3));
  std::shared_ptr<keysim::SimulatedKey> son = std::make_shared<keysim::SimulatedKey>(Config(4));
  // Serves the two HID keys to the device library in place of real HID devices.
  std::shared_ptr<keysim::SimHidBackend> backend = std::make_shared<keysim::SimHidBackend>();
  std::unique_ptr<keysim::testkit::ScopedCard> scopedCard;

  // Registers both HID keys and installs the backend, so the library's HID enumeration lists them.
  Keys() {
    backend->AddKey(hid);
    backend->AddKey(son);
    winlayer::hid::SetHidBackendForTesting(backend);
  }
  // The card is removed first and the test backend uninstalled after it.
  ~Keys() {
    scopedCard.reset();
    winlayer::hid::SetHidBackendForTesting(nullptr);
  }
  // The card is inserted at most once for the whole suite and stays in until Keys is destroyed.
  void InsertCard() {
    if (!scopedCard)
      scopedCard =
          std::make_unique<keysim::testkit::ScopedCard>(card, keysim::testkit::kZelReader0);
  }
};

// The library reports a wrong PIN as DEV_ERR_PIN combined with the tries left; for example, 7
// tries left gives DEV_ERR_PIN | 7.
std::uint32_t ExpectPin(std::uint32_t triesLeft) { return devlib::DEV_ERR_PIN | triesLeft; }

// i * 29 alone repeats every 256 bytes. Adding i >> 8 shifts each 256-byte run, so reads at
// different offsets differ.
Bytes Pattern(std::size_t n, unsigned seed) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 29 + seed + (i >> 8));
  return b;
}

// Copies the bytes of one record type into another. The static_assert checks only that the sizes
// match, not that the fields line up.
template <typename To, typename From>
To Cast(const From& from) {
  static_assert(sizeof(To) == sizeof(From), "records of one layout");
  To to;
  std::memcpy(&to, &from, sizeof to);
  return to;
}

// Parameterised by transport. One Keys object lives for the whole suite, and each test opens its
// own record.
class KeyOperations : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  // Keys are built once per suite, so the card stays inserted across tests.
  static void SetUpTestSuite() { keys_ = new Keys; }
  static void TearDownTestSuite() {
    delete keys_;
    keys_ = nullptr;
  }

  void SetUp() override {
    const bool card = GetParam() == devlib::kTransportCard;
    if (card) keys_->InsertCard();
    key_ = card ? keys_->card : keys_->hid;
    son_ = keys_->son;
    // A factory reset of both keys stops PINs, files and a son's initialisation from carrying over
    // from the previous test.
    for (auto& k : {key_, son_}) k->WithModel([](keysim::KeyModel& m) { m.FactoryReset(); });
    record_ = Open(key_, GetParam());
    ASSERT_NE(record_, nullptr);
  }
  void TearDown() override {
    // A record that was closed during the test, for example by the factory reset command, no
    // longer maps from its handle and is skipped.
    for (devlib::DeviceRecord* r : opened_)
      if (devlib::Link_FindRecord(handles_[r]) == r) devlib::Link_Close(r);
  }

  // Enumerates and opens the list entry of a simulated key on a transport.
  devlib::DeviceRecord* Open(const std::shared_ptr<keysim::SimulatedKey>& key,
                             std::uint32_t transport) {
    std::array<std::uint8_t, 8> id{};
    // Reads the hardware id from the model, which is how the key is found in the library's list.
    key->WithModel([&](keysim::KeyModel& m) { id = m.state().hardwareId; });
    std::uint32_t count = 0;
    // Enumerates first, so the library's list shows the keys as they are now.
    if (devlib::Link_Enum(nullptr, &count) != devlib::DEV_OK) return nullptr;
    const devlib::DeviceList& list = devlib::Link_DeviceList();
    for (std::uint32_t i = 0; i < list.count; ++i) {
      const devlib::DeviceRecord& entry = list.entries[i];
      // An entry matches only with both the requested transport and the key's hardware id, because
      // the same key can be listed once per transport.
      if (entry.transport != transport || std::memcmp(entry.info.hardwareId, id.data(), 8) != 0)
        continue;
      std::uint32_t handle = 0;
      // Link_Open takes the entry's index in the list and returns a handle, which Link_FindRecord
      // maps back to the record.
      if (devlib::Link_Open(&handle, static_cast<std::int32_t>(i)) != devlib::DEV_OK)
        return nullptr;
      devlib::DeviceRecord* r = devlib::Link_FindRecord(handle);
      // Recorded so that TearDown closes it.
      opened_.push_back(r);
      handles_[r] = handle;
      return r;
    }
    return nullptr;
  }

  std::uint32_t Verify(devlib::DeviceRecord* r, std::uint32_t flag, const std::string& pin) {
    std::uint32_t tries = 0;
    // The tries count is not returned to the caller.
    return devlib::Cmd_VerifyPIN(r, flag, pin.c_str(), &tries);
  }
  void Admin(devlib::DeviceRecord* r = nullptr) {
    ASSERT_EQ(Verify(r ? r : record_, 1, kAdmin), devlib::DEV_OK);
  }
  void CreatePrivateKeyFile(std::uint32_t type, std::uint16_t id, std::uint16_t bits) {
    devlib::PriKeyFileAttr attr{};
    attr.wSize = bits;
    // attr.wSize is the key size in bits.
    attr.uiCount = 0xFFFFFFFF;
    ASSERT_EQ(devlib::Cmd_CreateFile(record_, type, id, &attr), devlib::DEV_OK);
  }

  static Keys* keys_;
  std::shared_ptr<keysim::SimulatedKey> key_, son_;
  devlib::DeviceRecord* record_ = nullptr;
  std::vector<devlib::DeviceRecord*> opened_;
  std::map<devlib::DeviceRecord*, std::uint32_t> handles_;
};

Keys* KeyOperations::keys_ = nullptr;

TEST_P(KeyOperations, FilesAndTheDataAreaAcrossEveryChunkBoundary) {
  Admin();
  const Bytes file = Pattern(3000, 1);
  // A 3000-byte data file. Its contents and the 8192-byte data area are written before the reads.
  devlib::DataFileAttr attr{3000, 0, 0};
  ASSERT_EQ(devlib::Cmd_CreateFile(record_, devlib::kFileTypeData, 0x1001, &attr), devlib::DEV_OK);
  ASSERT_EQ(devlib::Cmd_WriteFile(record_, 1, 0x1001, 0, file.data(), 3000), devlib::DEV_OK);
  const Bytes area = Pattern(8192, 7);
  ASSERT_EQ(devlib::Cmd_WriteData(record_, 0, area.data(), 8192), devlib::DEV_OK);

  // Reads that start and end on each side of the 1018-byte chunk boundaries.
  struct Range {
    std::uint16_t offset;
    std::int32_t length;
  };
  // Each range starts or ends at a multiple of 1018. For example, {1017, 2} takes the last byte of
  // the first chunk and the first byte of the second, and {2035, 965} runs to the end of the file
  // at 3000.
  for (Range r : {Range{0, 1018}, Range{0, 1019}, Range{1017, 2}, Range{1, 2036}, Range{0, 2037},
                  Range{2035, 965}, Range{0, 3000}}) {
    Bytes out(static_cast<std::size_t>(r.length));
    ASSERT_EQ(devlib::Cmd_ReadFile(record_, 0x1001, r.offset, out.data(), r.length),
              devlib::DEV_OK);
    EXPECT_EQ(out, Bytes(file.begin() + r.offset, file.begin() + r.offset + r.length))
        << r.offset << "+" << r.length;
  }
  Bytes whole(8192);
  ASSERT_EQ(devlib::Cmd_ReadData(record_, 0, whole.data(), 8192), devlib::DEV_OK);
  EXPECT_EQ(whole, area);
  // The loop reads two bytes across each boundary at 1018, 2036 and so on up to 8144.
  for (std::int32_t boundary = 1018; boundary < 8192; boundary += 1018) {
    Bytes out(2);
    ASSERT_EQ(devlib::Cmd_ReadData(record_, boundary - 1, out.data(), 2), devlib::DEV_OK);
    EXPECT_EQ(out, Bytes(area.begin() + boundary - 1, area.begin() + boundary + 1)) << boundary;
  }
  // Refusals travel back as the library's codes.
  Bytes out(4);
  EXPECT_EQ(devlib::Cmd_ReadFile(record_, 0x1002, 0, out.data(), 4),
            devlib::DEV_ERR_FILE_NOT_FOUND);
  // 2998 + 4 = 3002 runs past the 3000-byte file, which the library reports as
  // DEV_ERR_INCORRECT_P1P2.
  EXPECT_EQ(devlib::Cmd_ReadFile(record_, 0x1001, 2998, out.data(), 4),
            devlib::DEV_ERR_INCORRECT_P1P2);
  // A second create with the same id is refused.
  EXPECT_EQ(devlib::Cmd_CreateFile(record_, 1, 0x1001, &attr), devlib::DEV_ERR_FILE_EXISTS);
  EXPECT_EQ(devlib::Cmd_DeleteFile(record_, 1, 0x1001), devlib::DEV_OK);
  EXPECT_EQ(devlib::Cmd_ReadFile(record_, 0x1001, 0, out.data(), 4),
            devlib::DEV_ERR_FILE_NOT_FOUND);
}

TEST_P(KeyOperations, RsaPairsSignAndDecrypt) {
  Admin();
  for (std::uint16_t bits : {1024, 2048}) {
    SCOPED_TRACE(bits);
    // Gives key file ids 0x2001 and 0x2002.
    const std::uint16_t id = static_cast<std::uint16_t>(0x2000 + bits / 1024);
    const std::uint32_t k = bits / 8u;
    CreatePrivateKeyFile(devlib::kFileTypeRsaPrivateKey, id, bits);
    devlib::RsaPublicKey pub{};
    devlib::RsaPrivateKey pri{};
    ASSERT_EQ(devlib::Cmd_RsaGenPubPriKey(record_, id, &pub, &pri), devlib::DEV_OK);
    ASSERT_EQ(pub.bitLength, bits);

    // k - 11 bytes is the longest message the signature padding takes.
    const Bytes message = Pattern(k - 11, 3);
    Bytes sig(256);
    std::uint32_t sigLength = 256;
    ASSERT_EQ(devlib::Cmd_RsaPri(record_, id, 0, message.data(),
                                 static_cast<std::int32_t>(message.size()), sig.data(), &sigLength),
              devlib::DEV_OK);
    ASSERT_EQ(sigLength, k);
    sig.resize(k);
    // The library's public key is reinterpreted as the simulator's record, so OpenSSL can check
    // the signature.
    EXPECT_EQ(keysim::testkit::OpensslRecoverPkcs1(Cast<keysim::RsaPublicKeyRecord>(pub), sig),
              message);

    // The key encrypts under the public key sent along; its raw private operation opens it.
    const Bytes secret = Pattern(16, 9);
    Bytes cipher(256), block(256);
    std::uint32_t cipherLength = 256, blockLength = 256;
    // Encrypts under the public key passed in the call, and then opens the result with the key
    // file's private operation in the flag-1 form.
    ASSERT_EQ(devlib::Cmd_RsaPub(record_, 0, &pub, secret.data(), 16, cipher.data(), &cipherLength),
              devlib::DEV_OK);
    ASSERT_EQ(devlib::Cmd_RsaPri(record_, id, 1, cipher.data(), static_cast<std::int32_t>(k),
                                 block.data(), &blockLength),
              devlib::DEV_OK);
    ASSERT_EQ(blockLength, k);
    // The opened block must show type 2 padding, with the 16 secret bytes at its end.
    EXPECT_EQ(block[1], 0x02);
    EXPECT_EQ(Bytes(block.begin() + k - 16, block.begin() + k), secret);
  }
}

struct Curve {
  const char* name;
  std::uint16_t bits;
  bool sm2;
};

TEST_P(KeyOperations, EccAndSm2SignAndVerify) {
  Admin();
  std::uint16_t id = 0x3001;
  for (Curve c :
       {Curve{"P-192", 192, false}, Curve{"P-256", 256, false}, Curve{"SM2", 256, true}}) {
    SCOPED_TRACE(c.name);
    CreatePrivateKeyFile(devlib::kFileTypeEccPrivateKey, id, c.bits);
    devlib::EccPublicKey pub{};
    devlib::EccPrivateKey pri{};
    // Both curve families share one call signature, so the function is chosen per curve.
    ASSERT_EQ((c.sm2 ? devlib::Cmd_Sm2GenPubPriKey : devlib::Cmd_EccGenPubPriKey)(record_, id, &pub,
                                                                                  &pri),
              devlib::DEV_OK);
    // The digest is one field wide: 24 bytes for P-192 and 32 for the others.
    const Bytes digest = Pattern(c.bits / 8u, 0x31);
    Bytes sig(64);
    ASSERT_EQ((c.sm2 ? devlib::Cmd_Sm2Sign : devlib::Cmd_EccSign)(
                  record_, id, digest.data(), static_cast<std::int32_t>(digest.size()), sig.data()),
              devlib::DEV_OK);
    EXPECT_TRUE(
        keysim::testkit::OpensslEccVerify(Cast<keysim::EccPublicKeyRecord>(pub), digest, sig));
    auto verify = c.sm2 ? devlib::Cmd_Sm2Verify : devlib::Cmd_EccVerify;
    EXPECT_EQ(
        verify(record_, &pub, digest.data(), static_cast<std::int32_t>(digest.size()), sig.data()),
        devlib::DEV_OK);
    // The flipped bit must be reported as the library's DEV_ERR_STATUS_6980.
    sig[5] ^= 0x40;
    EXPECT_EQ(
        verify(record_, &pub, digest.data(), static_cast<std::int32_t>(digest.size()), sig.data()),
        devlib::DEV_ERR_STATUS_6980);
    // Each curve gets its own key file.
    ++id;
  }
}

// One 16-byte key file serves both ciphers. OpenSSL's DES-EDE-ECB treats it as two-key TDES.
TEST_P(KeyOperations, Sm4AndTdesRoundTripAsOpensslDoes) {
  Admin();
  const Bytes key = Pattern(16, 0x55);
  devlib::KeyFileAttr attr{16, 0};
  ASSERT_EQ(devlib::Cmd_CreateFile(record_, devlib::kFileTypeKey, 0x4001, &attr), devlib::DEV_OK);
  ASSERT_EQ(devlib::Cmd_WriteFile(record_, devlib::kFileTypeKey, 0x4001, 0, key.data(), 16),
            devlib::DEV_OK);
  const Bytes plain = Pattern(1024, 2);
  for (bool sm4 : {true, false}) {
    SCOPED_TRACE(sm4 ? "SM4" : "TDES");
    auto cipher = sm4 ? devlib::Cmd_SM4 : devlib::Cmd_TDES;
    Bytes buffer = plain;
    // Encrypts 1024 bytes in place; flag 1 then decrypts them back.
    ASSERT_EQ(cipher(record_, 0x4001, 0, buffer.data(), 1024), devlib::DEV_OK);
    EXPECT_EQ(buffer,
              keysim::testkit::OpensslEcb(sm4 ? "SM4-ECB" : "DES-EDE-ECB", key, true, plain));
    ASSERT_EQ(cipher(record_, 0x4001, 1, buffer.data(), 1024), devlib::DEV_OK);
    EXPECT_EQ(buffer, plain);
  }
  Bytes digest(32);
  // The key's own hash must match OpenSSL's SM3 of the same bytes.
  ASSERT_EQ(devlib::Cmd_HASH(record_, devlib::kHashOnKey, plain.data(), 1024, digest.data()),
            devlib::DEV_OK);
  EXPECT_EQ(digest, keysim::testkit::OpensslDigest("SM3", plain));
}

TEST_P(KeyOperations, PinTriesCountDownToBlockedAndComeBack) {
  // Seven wrong tries must report 7 down to 1 both in the code and through the tries output. The
  // eighth gives 0 and blocks the PIN.
  for (std::uint32_t left = 7; left > 0; --left) {
    std::uint32_t tries = 99;
    EXPECT_EQ(devlib::Cmd_VerifyPIN(record_, 0, "000000", &tries), ExpectPin(left));
    EXPECT_EQ(tries, left);
  }
  EXPECT_EQ(Verify(record_, 0, "000000"), ExpectPin(0));
  EXPECT_EQ(Verify(record_, 0, kUser), devlib::DEV_ERR_AUTH_BLOCKED);
  ASSERT_EQ(devlib::Cmd_ResetUserPIN(record_, kAdmin.c_str()), devlib::DEV_OK);
  EXPECT_EQ(Verify(record_, 0, kUser), devlib::DEV_OK);
  // A change sets the new PIN and its own number of tries.
  ASSERT_EQ(devlib::Cmd_ChangePIN(record_, 0, kUser.c_str(), "97531", 3), devlib::DEV_OK);
  // The change set 3 tries, so the old PIN leaves 2.
  EXPECT_EQ(Verify(record_, 0, kUser), ExpectPin(2));
  EXPECT_EQ(Verify(record_, 0, "97531"), devlib::DEV_OK);
  // Sixteen F characters is a wrong admin PIN and costs one of its 8 tries.
  EXPECT_EQ(Verify(record_, 1, std::string(16, 'F')), ExpectPin(7));
}

TEST_P(KeyOperations, SharedMemoryClockAndDeadline) {
  const Bytes memory = Pattern(32, 4);
  ASSERT_EQ(devlib::Cmd_WriteShareMemory(record_, memory.data(), 32), devlib::DEV_OK);
  // Writes memory[16..18] at the start, so only the first three bytes change.
  ASSERT_EQ(devlib::Cmd_WriteShareMemory(record_, memory.data() + 16, 3), devlib::DEV_OK);
  Bytes out(32);
  ASSERT_EQ(devlib::Cmd_ReadShareMemory(record_, out.data()), devlib::DEV_OK);
  Bytes expected = memory;
  std::copy(memory.begin() + 16, memory.begin() + 19, expected.begin());
  EXPECT_EQ(out, expected);

  std::uint32_t now = 0, deadline = 0;
  ASSERT_EQ(devlib::Cmd_GetUTCTime(record_, &now), devlib::DEV_OK);
  EXPECT_EQ(now, kClock);
  // Setting a deadline without the admin login returns DEV_ERR_SECURITY_STATUS.
  EXPECT_EQ(devlib::Cmd_SetDeadline(record_, 3), devlib::DEV_ERR_SECURITY_STATUS);
  Admin();
  ASSERT_EQ(devlib::Cmd_SetDeadline(record_, 3), devlib::DEV_OK);  // three days
  ASSERT_EQ(devlib::Cmd_GetDeadline(record_, &deadline), devlib::DEV_OK);
  EXPECT_EQ(deadline, kClock + 3 * 86400);
  ASSERT_EQ(devlib::Cmd_SetDeadline(record_, kClock - 1), devlib::DEV_OK);  // passed
  // Past the deadline, shared memory is refused with DEV_ERR_CONDITIONS.
  EXPECT_EQ(devlib::Cmd_ReadShareMemory(record_, out.data()), devlib::DEV_ERR_CONDITIONS);
  ASSERT_EQ(devlib::Cmd_SetDeadline(record_, 0xFFFFFFFF), devlib::DEV_OK);
  EXPECT_EQ(devlib::Cmd_ReadShareMemory(record_, out.data()), devlib::DEV_OK);
}

TEST_P(KeyOperations, SeedsUpToTheirLimit) {
  Admin();
  // A limit of 3 allows the first call and two more; the fourth call is refused.
  ASSERT_EQ(devlib::Cmd_LimitSeedCount(record_, 3), devlib::DEV_OK);
  const Bytes seed = Pattern(40, 8);
  std::array<std::uint8_t, 16> first{}, out{};
  ASSERT_EQ(devlib::Cmd_Seed(record_, seed.data(), 40, first.data(), 0), devlib::DEV_OK);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(devlib::Cmd_Seed(record_, seed.data(), 40, out.data(), 0), devlib::DEV_OK);
    // The same seed must give the same 16-byte answer every time.
    EXPECT_EQ(out, first);
  }
  EXPECT_EQ(devlib::Cmd_Seed(record_, seed.data(), 40, out.data(), 0), devlib::DEV_ERR_CONDITIONS);
}

TEST_P(KeyOperations, ExecutablesDownloadedAndRun) {
  Admin();
  // Three images of 5, 3000 and 1 bytes.
  const Bytes a = {0x78, 0x56, 0x34, 0x12, 0x9A}, b = Pattern(3000, 6), c = {0x01};
  std::vector<devlib::ResolvedExeFile> list;
  std::uint16_t id = 0x5001;
  for (const Bytes* image : {&a, &b, &c}) {
    devlib::ResolvedExeFile e{};
    e.info.wFileSize = static_cast<std::uint16_t>(image->size());
    e.info.wFileID = id++;
    // Only the one-byte image gets a call limit of 1; the others get 0.
    e.info.bCallLimit = image == &c ? 1 : 0;
    e.image = image->data();
    e.imageLength = static_cast<std::uint32_t>(image->size());
    list.push_back(e);
  }
  ASSERT_EQ(devlib::Cmd_DownloadExeFile(record_, list.data(), 3), devlib::DEV_OK);

  const Bytes input = Pattern(1024, 3);
  struct Run {
    std::uint16_t id;
    const Bytes* image;
    std::size_t stored;  // the image padded with zeros to a multiple of 4
  };
  // The stored sizes: 5 bytes round up to 8, 3000 stays 3000, and 1 rounds up to 4.
  for (Run run : {Run{0x5001, &a, 8}, Run{0x5002, &b, 3000}, Run{0x5003, &c, 4}}) {
    Bytes image = *run.image;
    image.resize(run.stored, 0);
    Bytes buffer = input;
    std::uint32_t result = 0;
    ASSERT_EQ(devlib::Cmd_RunExeFile(record_, run.id, buffer.data(), 1024, &result),
              devlib::DEV_OK);
    // The run's result must equal the first four stored bytes read as little-endian; for image a
    // that is 0x12345678.
    EXPECT_EQ(result, keysim::LoadLe32(image.data()));
    // The buffer must come back XORed with the stored image, repeated across its length.
    for (std::size_t i = 0; i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], input[i] ^ image[i % image.size()]) << run.id << " at " << i;
  }
  Bytes buffer(4);
  // Image 0x5003 already ran once in the loop, so its limit is used up.
  EXPECT_EQ(devlib::Cmd_RunExeFile(record_, 0x5003, buffer.data(), 4, nullptr),
            devlib::DEV_ERR_CONDITIONS);  // call limit 1
  EXPECT_EQ(devlib::Cmd_DeleteFile(record_, devlib::kFileTypeExecutable, 0x5002), devlib::DEV_OK);
  EXPECT_EQ(devlib::Cmd_RunExeFile(record_, 0x5002, buffer.data(), 4, nullptr),
            devlib::DEV_ERR_FILE_NOT_FOUND);
}

// The son is a HID key: with a card mother the initialisation also crosses transports.
TEST_P(KeyOperations, UniqueKeyAndMotherAndSonInitialisation) {
  Admin();
  // The key's own 1024-bit pair becomes the update key of the sons.
  CreatePrivateKeyFile(devlib::kFileTypeRsaPrivateKey, 0x2001, 1024);
  devlib::RsaPublicKey pub{};
  devlib::MotherKeyParams params{};
  ASSERT_EQ(devlib::Cmd_RsaGenPubPriKey(record_, 0x2001, &pub, &params.key), devlib::DEV_OK);
  const std::string seed = "mother seed";
  params.uiSeedLen = static_cast<std::uint32_t>(seed.size());
  std::memcpy(params.seed, seed.data(), seed.size());
  std::strcpy(params.userPin, "2468");
  params.bUserTryCount = 4;
  params.bAdminTryCount = 6;
  params.uiStartUserID = 500;
  // A count of one allows the mother to initialise a single son.
  params.uiCount = 1;
  ASSERT_EQ(devlib::Cmd_GenMotherKey(record_, &params), devlib::DEV_OK);

  // The son is opened over HID whatever the mother's transport.
  devlib::DeviceRecord* son = Open(son_, devlib::kTransportHid);
  ASSERT_NE(son, nullptr);
  std::array<std::uint8_t, 16> request{};
  // The son produces a 16-byte request, from which the mother builds its initialisation data.
  ASSERT_EQ(devlib::Cmd_RequestInit(son, request.data()), devlib::DEV_OK);
  Bytes init(808);
  std::uint32_t initLength = 808;
  ASSERT_EQ(devlib::Cmd_GetInitDataFromMother(record_, request.data(), init.data(), &initLength),
            devlib::DEV_OK);
  // The mother wrote 544 of the 808 bytes available.
  ASSERT_EQ(initLength, 544u);
  EXPECT_EQ(devlib::Cmd_GetInitDataFromMother(record_, request.data(), init.data(), &initLength),
            devlib::DEV_ERR_CONDITIONS);  // one son only
  ASSERT_EQ(devlib::Cmd_InitSon(son, init.data(), 544), devlib::DEV_OK);
  // After initialisation the son has the user PIN "2468" with 4 tries, so the factory PIN leaves
  // 3.
  EXPECT_EQ(Verify(son, 0, kUser), ExpectPin(3));
  EXPECT_EQ(Verify(son, 0, "2468"), devlib::DEV_OK);

  // The mother made unique with the same seed: the son took that identity.
  char productId[9] = {}, adminPin[17] = {};
  // The unique-key command returns a product id and a new admin PIN. After it, the mother's
  // factory admin PIN fails.
  ASSERT_EQ(devlib::Cmd_GenUniqueKey(record_, static_cast<std::uint32_t>(seed.size()),
                                     reinterpret_cast<const std::uint8_t*>(seed.data()), productId,
                                     adminPin),
            devlib::DEV_OK);
  EXPECT_EQ(Verify(record_, 1, kAdmin), ExpectPin(7));
  EXPECT_EQ(Verify(record_, 1, adminPin), devlib::DEV_OK);
  // The son accepts the same admin PIN.
  EXPECT_EQ(Verify(son, 1, adminPin), devlib::DEV_OK);
  std::array<std::uint8_t, 16> motherAnswer{}, sonAnswer{};
  // Given the same 16 bytes, the two keys must give the same answer.
  ASSERT_EQ(devlib::Cmd_Seed(record_, request.data(), 16, motherAnswer.data(), 0), devlib::DEV_OK);
  ASSERT_EQ(devlib::Cmd_Seed(son, request.data(), 16, sonAnswer.data(), 0), devlib::DEV_OK);
  EXPECT_EQ(sonAnswer, motherAnswer);
  // A fresh enumeration shows the product id and the son's user id.
  devlib::DeviceRecord* again = Open(son_, devlib::kTransportHid);
  ASSERT_NE(again, nullptr);
  char shown[9];
  // infoWord0, as 8 uppercase hex digits, must equal the product id text.
  std::snprintf(shown, sizeof shown, "%08X", again->info.infoWord0);
  EXPECT_STREQ(shown, productId);
  // This is uiStartUserID, the first user id, given to the only son.
  EXPECT_EQ(again->info.infoWord1, 500u);
}

TEST_P(KeyOperations, FactoryResetClearsTheKey) {
  Admin();
  devlib::DataFileAttr attr{16, 0, 0};
  ASSERT_EQ(devlib::Cmd_CreateFile(record_, devlib::kFileTypeData, 0x1001, &attr), devlib::DEV_OK);
  const Bytes bytes = Pattern(16, 1);
  ASSERT_EQ(devlib::Cmd_WriteData(record_, 100, bytes.data(), 16), devlib::DEV_OK);
  ASSERT_EQ(devlib::Cmd_RFS(record_), devlib::DEV_OK);  // the link is closed
  // The factory reset closed the link, so the key is found and opened again.
  devlib::DeviceRecord* r = Open(key_, GetParam());
  ASSERT_NE(r, nullptr);
  Bytes out(16);
  EXPECT_EQ(devlib::Cmd_ReadFile(r, 0x1001, 0, out.data(), 16), devlib::DEV_ERR_FILE_NOT_FOUND);
  // After the reset the data area reads as zeros.
  ASSERT_EQ(devlib::Cmd_ReadData(r, 100, out.data(), 16), devlib::DEV_OK);
  EXPECT_EQ(out, Bytes(16, 0));
}

INSTANTIATE_TEST_SUITE_P(Transports, KeyOperations,
                         ::testing::Values(devlib::kTransportHid, devlib::kTransportCard),
                         [](const auto& info) {
                           // Instance names end in Hid or Card.
                           return std::string(info.param == devlib::kTransportHid ? "Hid" : "Card");
                         });

}  // namespace
