// Remote updates end to end: the host's packet makers and command builders against the
// simulated key, over the in-process HID device and the vpcd card of the test pcscd.
#include <gtest/gtest.h>

#include <cstring>

#include "devlib/cmd/crypto_commands.h"
#include "devlib/cmd/exe_commands.h"
#include "devlib/cmd/file_commands.h"
#include "devlib/cmd/pin_commands.h"
#include "devlib/cmd/provision_commands.h"
#include "devlib/link/status.h"
#include "host_packets.h"
#include "keysim/key_crypto.h"
#include "sim_fixture.h"

namespace keysim::testkit {
namespace {

using devlib::DeviceRecord;
// The admin PIN that SetUpdateKey and the mother test verify on every simulated key.
constexpr const char* kAdminPin = "0123456789ABCDEF";

// A deterministic pattern, not random bytes: the same n and seed always give the same bytes. For
// seed 1, byte 0 is 0 * 131 + 7 + 1 = 8.
ByteVector RandomBytes(std::size_t n, unsigned seed) {
  ByteVector b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 131 + seed * 7 + 1);
  return b;
}

ByteVector U32(std::uint32_t v) {
  ByteVector b;
  AppendLe32(b, v);
  return b;
}

// Tests reach the simulated keys through the devlib link layer and command functions. keys holds
// the simulated keys that the link layer finds.
class UpdateEndToEnd : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(GenerateRsaKeyPair(1024, updateKey_), CryptoStatus::kOk);
  }

  // Opens the first key of a transport; the simulated key behind it in *key.
  DeviceRecord* Open(std::uint16_t transport, std::shared_ptr<SimulatedKey>* key) {
    // A handle of 0 means that no key was opened on this transport.
    std::uint32_t handle = devlib::linktest::OpenFirst(transport);
    EXPECT_NE(handle, 0u);
    DeviceRecord* record = devlib::Link_FindRecord(handle);
    if (!record) return nullptr;
    // The handle is kept so TearDown can close it.
    handles_.push_back(handle);
    // Finds which simulated key is behind the record by comparing its 8-byte hardware id with each
    // model's. If no id matches, *key stays null and the expectation below fails.
    for (auto* k : {&keys.card0, &keys.card1, &keys.otherCard, &keys.hidKey}) {
      bool match = false;
      (*k)->WithModel([&](KeyModel& m) {
        match = std::memcmp(m.state().hardwareId.data(), record->info.hardwareId, 8) == 0;
      });
      if (match) *key = *k;
    }
    EXPECT_NE(*key, nullptr);
    return record;
  }
  static ByteVector HardwareIdOf(const DeviceRecord* record) {
    return ByteVector(record->info.hardwareId, record->info.hardwareId + 8);
  }
  // Verifies the admin PIN, then sets the update key. It returns the first status that is not
  // DEV_OK. The copy relies on devlib::RsaPrivateKey having the same bytes as the record.
  static std::uint32_t SetUpdateKey(DeviceRecord* record) {
    std::uint32_t tries = 0;
    std::uint32_t status = devlib::Cmd_VerifyPIN(record, devlib::kAdminPin, kAdminPin, &tries);
    if (status != devlib::DEV_OK) return status;
    devlib::RsaPrivateKey key;
    std::memcpy(&key, &updateKey_, sizeof key);
    return devlib::Cmd_SetUpdatePriKey(record, &key);
  }
  // The host's packet maker seals packets with the suite's update public key.
  static HostPackets Make(const HostPacketRequest& request) {
    return MakeHostPackets(request, reinterpret_cast<const std::uint8_t*>(&updateKey_.publicKey));
  }
  // All packets of one request go to the key in a single call.
  static std::uint32_t Update(DeviceRecord* record, const ByteVector& packets) {
    return devlib::Cmd_Update(record, packets.data(), static_cast<std::int32_t>(packets.size()));
  }
  void TearDown() override {
    for (std::uint32_t h : handles_) devlib::linktest::CloseHandleValue(h);
  }

  static RsaPrivateKeyRecord updateKey_;
  devlib::linktest::SimulatedKeys keys;
  std::vector<std::uint32_t> handles_;
};
RsaPrivateKeyRecord UpdateEndToEnd::updateKey_{};

class OverTransport : public UpdateEndToEnd, public ::testing::WithParamInterface<std::uint16_t> {};

TEST_P(OverTransport, HostPacketsWriteReplaceInstallAndSetOnTheKey) {
  std::shared_ptr<SimulatedKey> key;
  DeviceRecord* record = Open(GetParam(), &key);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(SetUpdateKey(record), devlib::DEV_OK);

  // The data area, in two packets.
  HostPacketRequest write;
  // The packets are addressed to the opened key's own hardware id.
  write.hardwareId = HardwareIdOf(record);
  write.function = 2;
  write.kind = 1;
  write.fileId = 0xFFFF;
  write.offset = 100;
  write.data = RandomBytes(1000, 1);
  // A copy kept for the final check, because write.data is replaced later on.
  const ByteVector original = write.data;
  HostPackets written = Make(write);
  ASSERT_EQ(written.status, devlib::DEV_OK);
  // A packet carries at most 896 payload bytes, so 1000 bytes need two packets of 1024 bytes (896
  // + 104).
  ASSERT_EQ(written.packets.size(), 2048u);
  ASSERT_EQ(Update(record, written.packets), devlib::DEV_OK);
  ByteVector area(1000);
  ASSERT_EQ(devlib::Cmd_ReadData(record, 100, area.data(), 1000), devlib::DEV_OK);
  EXPECT_EQ(area, write.data);

  // Two executables, run afterwards.
  HostPacketRequest exes;
  exes.function = 6;
  // Each entry is a file id, a call limit of 0 and an image. The 1205 image bytes make an opening
  // packet, two data packets (896 + 309) and a directory packet: four packets of 1024 bytes.
  exes.executables = {{0x3001, 0, RandomBytes(5, 2)}, {0x3002, 0, RandomBytes(1200, 3)}};
  HostPackets installed = Make(exes);
  ASSERT_EQ(installed.status, devlib::DEV_OK);
  ASSERT_EQ(installed.packets.size(), 4u * 1024);
  ASSERT_EQ(Update(record, installed.packets), devlib::DEV_OK);
  const ByteVector& image = exes.executables[1].image;
  ByteVector buffer = {1, 2, 3, 4, 5, 6};
  std::uint32_t result = 0;
  // The run's result is the image's first four bytes read little-endian, and each buffer byte
  // comes back XORed with the image byte at the same index.
  ASSERT_EQ(devlib::Cmd_RunExeFile(record, 0x3002, buffer.data(), 6, &result), devlib::DEV_OK);
  EXPECT_EQ(result, LoadLe32(image.data()));
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(buffer[i], (i + 1) ^ image[i]) << i;

  // A private-key file made and its key replaced; the key signs with the new key.
  HostPacketRequest create;
  create.function = 1;
  create.kind = 2;
  create.fileId = 0x2001;
  create.data = ByteVector(12, 0);
  StoreLe16(&create.data[2], 1024);        // bit length of the file's keys
  StoreLe32(&create.data[4], 0xFFFFFFFF);  // uses without limit
  HostPackets created = Make(create);
  ASSERT_EQ(created.status, devlib::DEV_OK);
  ASSERT_EQ(Update(record, created.packets), devlib::DEV_OK);
  devlib::RsaPublicKey oldPublic{};
  devlib::RsaPrivateKey oldPrivate{};
  // Generates a first key pair in the file. Its public half is kept so the old key can be shown
  // not to verify after the replacement.
  ASSERT_EQ(devlib::Cmd_RsaGenPubPriKey(record, 0x2001, &oldPublic, &oldPrivate), devlib::DEV_OK);
  RsaPrivateKeyRecord replacement{};
  ASSERT_EQ(GenerateRsaKeyPair(1024, replacement), CryptoStatus::kOk);
  // The replacement packet keeps the create packet's kind and file id. It uses function 2, and its
  // data is the new key record's bytes.
  HostPacketRequest replace = create;
  replace.function = 2;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(&replacement);
  replace.data.assign(bytes, bytes + sizeof replacement);
  HostPackets replaced = Make(replace);
  ASSERT_EQ(replaced.status, devlib::DEV_OK);
  ASSERT_EQ(Update(record, replaced.packets), devlib::DEV_OK);
  const ByteVector message = RandomBytes(20, 5);
  ByteVector signature(128);
  std::uint32_t signatureLength = 128;
  ASSERT_EQ(
      devlib::Cmd_RsaPri(record, 0x2001, 0, message.data(), 20, signature.data(), &signatureLength),
      devlib::DEV_OK);
  CryptoResult recovered = RsaPublicRecover(replacement.publicKey, RsaPadding::kPkcs1,
                                            signature.data(), signatureLength);
  ASSERT_TRUE(recovered.ok());
  EXPECT_EQ(recovered.data, message);
  RsaPublicKeyRecord old;
  std::memcpy(&old, &oldPublic, sizeof old);
  // The old public key cannot recover the signature, so the key in the file was replaced, not
  // merely joined.
  EXPECT_FALSE(RsaPublicRecover(old, RsaPadding::kPkcs1, signature.data(), signatureLength).ok());

  // A value: the user id.
  HostPacketRequest value;
  value.function = 8;
  value.data = U32(0x00C0FFEE);
  HostPackets set = Make(value);
  ASSERT_EQ(set.status, devlib::DEV_OK);
  ASSERT_EQ(Update(record, set.packets), devlib::DEV_OK);
  // The user id is read straight from the key model, not through a command.
  key->WithModel([](KeyModel& m) { EXPECT_EQ(m.state().userId, 0x00C0FFEEu); });

  // Refused: the same packet again, a payload changed on the way, another key's packet.
  EXPECT_EQ(Update(record, set.packets), devlib::DEV_ERR_SECURITY_STATUS);
  write.data = RandomBytes(10, 4);
  HostPackets tampered = Make(write);
  ASSERT_EQ(tampered.status, devlib::DEV_OK);
  // Index 131 lies past the 128-byte sealed block at the front, so the header still opens and only
  // the byte sum catches the change.
  tampered.packets[128 + 3] ^= 0x40;  // a payload byte
  EXPECT_EQ(Update(record, tampered.packets), devlib::DEV_ERR_REF_DATA_UNUSABLE);
  // A packet addressed to another hardware id is refused with DEV_ERR_DATA_NOT_FOUND.
  write.hardwareId[0] ^= 0x01;
  HostPackets foreign = Make(write);
  ASSERT_EQ(foreign.status, devlib::DEV_OK);
  EXPECT_EQ(Update(record, foreign.packets), devlib::DEV_ERR_DATA_NOT_FOUND);
  // Reads back the first 10 bytes at offset 100, where both refused writes were aimed.
  ASSERT_EQ(devlib::Cmd_ReadData(record, 100, area.data(), 10), devlib::DEV_OK);
  // Neither refused write reached the data area.
  EXPECT_EQ(ByteVector(area.begin(), area.begin() + 10),
            ByteVector(original.begin(), original.begin() + 10));
}

// Each parameterized test runs once over HID and once over the card, and the test names show
// which.
INSTANTIATE_TEST_SUITE_P(BothTransports, OverTransport,
                         ::testing::Values(devlib::kTransportHid, devlib::kTransportCard),
                         [](const auto& info) {
                           return info.param == devlib::kTransportHid ? "Hid" : "Card";
                         });

// A mother key on HID seals a packet for a son on the card, which applies it with the update key
// it was given.
TEST_F(UpdateEndToEnd, MotherKeySealsPacketsForItsSon) {
  std::shared_ptr<SimulatedKey> motherKey, sonKey;
  // The mother is opened first, so her handle is handles_[0].
  DeviceRecord* mother = Open(devlib::kTransportHid, &motherKey);
  DeviceRecord* son = Open(devlib::kTransportCard, &sonKey);
  ASSERT_NE(mother, nullptr);
  ASSERT_NE(son, nullptr);
  ASSERT_EQ(SetUpdateKey(son), devlib::DEV_OK);

  std::uint32_t tries = 0;
  ASSERT_EQ(devlib::Cmd_VerifyPIN(mother, devlib::kAdminPin, kAdminPin, &tries), devlib::DEV_OK);
  devlib::MotherKeyParams params{};
  params.uiSeedLen = 4;
  std::memcpy(params.seed, "seed", 4);
  std::memcpy(params.userPin, "1234", 4);
  params.bUserTryCount = params.bAdminTryCount = 5;
  // The mother's parameters carry the same update key as the son, so the son can open the headers
  // she seals.
  std::memcpy(&params.key, &updateKey_, sizeof params.key);
  params.uiCount = 3;
  // Making a mother key needs the admin PIN verified on the mother, done just above.
  ASSERT_EQ(devlib::Cmd_GenMotherKey(mother, &params), devlib::DEV_OK);

  HostPacketRequest value;
  value.hardwareId = HardwareIdOf(son);
  value.function = 8;
  value.data = U32(4242);
  std::uint32_t motherHandle = handles_[0];
  HostPackets made = MakeMotherPackets(value, motherHandle);
  ASSERT_EQ(made.status, devlib::DEV_OK);
  // A user-id packet has no payload, so it takes a single 1024-byte packet.
  ASSERT_EQ(made.packets.size(), 1024u);
  ASSERT_EQ(Update(son, made.packets), devlib::DEV_OK);
  sonKey->WithModel([](KeyModel& m) { EXPECT_EQ(m.state().userId, 4242u); });
  // The mother holds no update key of her own to open it with.
  EXPECT_EQ(Update(mother, made.packets), devlib::DEV_ERR_CONDITIONS);
}

}  // namespace
}  // namespace keysim::testkit
