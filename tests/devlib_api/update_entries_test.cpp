// Update packets made and applied through the entry points, against two in-process simulated
// HID keys: the hardware id travels as hexadecimal text and only its key accepts the packets.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "devlib/device_api.h"
#include "fake_packet_clock.h"
#include "keysim/hid_device.h"
#include "keysim/key_crypto.h"
#include "keysim/simulated_key.h"
#include "temp_root.h"
#include "winlayer/hid_backend.h"

namespace {

using namespace devlib;

// The administrator PIN of both simulated keys; it is verified with PIN type 1 before the son's
// update key is set and around each mother key step.
constexpr const char* kAdminPin = "0123456789ABCDEF";
constexpr std::uint32_t kPacketSize = kUpdatePacketSize;
// A sealed packet starts with this many header bytes and its payload follows, so the tamper step
// at kSealedHeaderSize + 2 flips a payload byte rather than a header byte.
constexpr std::size_t kSealedHeaderSize = 128;
// Room for eight packets: Make and the mother test pass this as the capacity, and every packet set
// made here fits in it.
constexpr std::uint32_t kRoom = 8 * kPacketSize;
constexpr std::uint16_t kFile = 0x1001;

// Two hex digits per byte, so an 8-byte hardware id becomes 16 characters; for example {0x0A,
// 0xFF} gives "0aff".
std::string HexText(const std::uint8_t* bytes, std::size_t length) {
  std::string text;
  char pair[3];
  for (std::size_t i = 0; i < length; ++i) {
    std::snprintf(pair, sizeof pair, "%02x", bytes[i]);  // lower case: the decoder upper-cases
    text += pair;
  }
  return text;
}

class UpdateEntries : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the smart-card socket pointed at a path that does not exist, Dev_Enum can only find the
    // two simulated HID keys, so the count of 2 below holds.
    setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/pcscd.comm", 1);  // HID keys only
    backend_->AddKey(mother_);
    backend_->AddKey(son_);
    winlayer::hid::SetHidBackendForTesting(backend_);
    DeviceInfo infos[64];
    std::uint32_t count = 0;
    ASSERT_EQ(Dev_Enum(infos, &count), DEV_OK);
    ASSERT_EQ(count, 2u);
    // Index 0 is opened as the mother and index 1 as the son, and sonId_ comes from infos[1], so
    // the son's handle and its id text refer to the same enumerated key.
    ASSERT_EQ(Dev_Open(&motherHandle_, 0), DEV_OK);
    ASSERT_EQ(Dev_Open(&sonHandle_, 1), DEV_OK);
    sonId_ = HexText(infos[1].hardwareId, 8);
    ASSERT_EQ(keysim::GenerateRsaKeyPair(1024, updateKey_), keysim::CryptoStatus::kOk);
    // The simulator's key record is copied byte for byte into the library's private key, sized by
    // the library's type; Make and the mother key both use privateKey_.
    std::memcpy(&privateKey_, &updateKey_, sizeof privateKey_);
    std::uint32_t tries = 0;
    ASSERT_EQ(Dev_VerifyPIN(sonHandle_, 1, kAdminPin, &tries), DEV_OK);
    // Only the son gets the update private key, so only packets sealed for this key pair, here
    // through the public half in Make, are meant for it.
    ASSERT_EQ(Dev_SetUpdatePriKey(sonHandle_, &privateKey_), DEV_OK);
  }
  void TearDown() override {
    Dev_Close(motherHandle_);
    Dev_Close(sonHandle_);
    winlayer::hid::SetHidBackendForTesting(nullptr);
  }

  // Packets sealed with the son's update key; empty on failure (with the status recorded).
  std::vector<std::uint8_t> Make(const char* hardwareIdText, std::uint32_t function,
                                 std::uint32_t kind, std::uint16_t fileId, std::int32_t offset,
                                 const std::vector<std::uint8_t>& data) {
    // The length is in and out: it enters as the capacity kRoom and comes back as the bytes
    // written.
    std::vector<std::uint8_t> out(kRoom);
    std::uint32_t length = kRoom;
    const std::uint32_t status =
        Dev_MakeUpdatePacket(sonHandle_, hardwareIdText, function, kind, fileId, offset,
                             data.data(), static_cast<std::int32_t>(data.size()), nullptr,
                             &privateKey_.publicKey, out.data(), &length);
    EXPECT_EQ(status, DEV_OK);
    // On failure the vector is emptied; the EXPECT above records the failure without stopping the
    // test, and the caller then applies zero bytes.
    out.resize(status == DEV_OK ? length : 0);
    return out;
  }
  std::uint32_t Apply(std::uint32_t handle, const std::vector<std::uint8_t>& packets) {
    return Dev_Update(handle, packets.data(), static_cast<std::int32_t>(packets.size()));
  }

  testsupport::ScopedPlatformRoot root_;
  pkttest::FakePacketClock clock_;  // one clock: stamps rise from call to call
  std::shared_ptr<keysim::SimulatedKey> mother_ = std::make_shared<keysim::SimulatedKey>();
  std::shared_ptr<keysim::SimulatedKey> son_ = std::make_shared<keysim::SimulatedKey>();
  std::shared_ptr<keysim::SimHidBackend> backend_ = std::make_shared<keysim::SimHidBackend>();
  std::uint32_t motherHandle_ = 0;
  std::uint32_t sonHandle_ = 0;
  std::string sonId_;
  keysim::RsaPrivateKeyRecord updateKey_{};
  RsaPrivateKey privateKey_{};
};

TEST_F(UpdateEntries, PacketsForTheKeysHardwareIdTextCreateAndWriteAFile) {
  const DataFileAttr attr{2048, 0, 0};
  const auto* attrBytes = reinterpret_cast<const std::uint8_t*>(&attr);
  // Function 1 with kind 1 carries the raw bytes of a DataFileAttr and creates kFile; function 2
  // below writes the data at offset 16.
  const auto created = Make(sonId_.c_str(), 1, 1, kFile, 0,
                            std::vector<std::uint8_t>(attrBytes, attrBytes + sizeof attr));
  std::vector<std::uint8_t> data(1000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13 + 5);
  const auto written = Make(sonId_.c_str(), 2, 1, kFile, 16, data);
  // The 1000 data bytes do not fit in one packet, so the write is split into exactly two packets.
  ASSERT_EQ(written.size(), 2 * kPacketSize);

  // Another key's id is refused by this key; the same packets then apply.
  std::string other = sonId_;
  // Character 15 is the last of the 16 hex digits, so this changes the id's final nibble and gives
  // text that names some other key.
  other[15] = other[15] == '0' ? '1' : '0';
  EXPECT_EQ(Apply(sonHandle_, Make(other.c_str(), 1, 1, kFile, 0,
                                   std::vector<std::uint8_t>(attrBytes, attrBytes + sizeof attr))),
            DEV_ERR_DATA_NOT_FOUND);
  ASSERT_EQ(Apply(sonHandle_, created), DEV_OK);
  ASSERT_EQ(Apply(sonHandle_, written), DEV_OK);
  std::vector<std::uint8_t> back(1000);
  ASSERT_EQ(Dev_ReadFile(sonHandle_, kFile, 16, back.data(), 1000), DEV_OK);
  EXPECT_EQ(back, data);

  // Applied packets never apply again; a changed payload byte fails the byte sum.
  EXPECT_EQ(Apply(sonHandle_, written), DEV_ERR_SECURITY_STATUS);
  // A null id text is accepted here like the empty text; the 8-byte write at offset 0 is never
  // applied because its byte sum no longer matches.
  auto tampered = Make(nullptr, 2, 1, kFile, 0, std::vector<std::uint8_t>(8, 0x77));
  tampered[kSealedHeaderSize + 2] ^= 0x01;
  EXPECT_EQ(Apply(sonHandle_, tampered), DEV_ERR_REF_DATA_UNUSABLE);
  // The bytes at offset 16 still hold the earlier write, so the refused packet changed nothing
  // there.
  ASSERT_EQ(Dev_ReadFile(sonHandle_, kFile, 16, back.data(), 8), DEV_OK);
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.begin() + 8),
            std::vector<std::uint8_t>(data.begin(), data.begin() + 8));
}

TEST_F(UpdateEntries, AnEmptyHardwareIdTextMakesPacketsForAnyKey) {
  std::vector<std::uint8_t> value = {0x2A, 0, 0, 0};
  // Function 8 with kind 0 sets the key's user id from four little-endian bytes: {0x2A, 0, 0, 0}
  // is 42. The empty id text makes a packet that the son applies.
  ASSERT_EQ(Apply(sonHandle_, Make("", 8, 0, 0, 0, value)), DEV_OK);
  son_->WithModel([](keysim::KeyModel& m) { EXPECT_EQ(m.state().userId, 42u); });
}

TEST_F(UpdateEntries, TheMotherKeySealsPacketsItsSonApplies) {
  std::uint32_t tries = 0;
  ASSERT_EQ(Dev_VerifyPIN(motherHandle_, 1, kAdminPin, &tries), DEV_OK);
  MotherKeyParams params{};
  params.uiSeedLen = 4;
  std::memcpy(params.seed, "seed", 4);
  std::memcpy(params.userPin, "1234", 4);
  params.bUserTryCount = params.bAdminTryCount = 5;
  params.key = privateKey_;
  params.uiCount = 3;
  ASSERT_EQ(Dev_GenMotherKey(motherHandle_, &params), DEV_OK);
  // The administrator PIN is verified again after the mother key is generated and before the
  // mother is asked to seal.
  ASSERT_EQ(Dev_VerifyPIN(motherHandle_, 1, kAdminPin, &tries), DEV_OK);

  std::vector<std::uint8_t> out(kRoom);
  std::uint32_t length = kRoom;
  // Little-endian bytes {0x39, 0x05, 0, 0} give the user id 0x0539 checked below.
  const std::uint8_t value[4] = {0x39, 0x05, 0, 0};
  ASSERT_EQ(Dev_MakeUpdatePacketFromMother(motherHandle_, sonId_.c_str(), 8, 0, 0, 0, value, 4,
                                           nullptr, out.data(), &length),
            DEV_OK);
  // Four bytes of payload fit in a single packet.
  ASSERT_EQ(length, kPacketSize);
  out.resize(length);
  ASSERT_EQ(Apply(sonHandle_, out), DEV_OK);
  son_->WithModel([](keysim::KeyModel& m) { EXPECT_EQ(m.state().userId, 0x0539u); });
}

// The mother's reply must be exactly one sealed header; a failed exchange ends the call with
// its status. Either way nothing is written and the length stays as passed.
TEST_F(UpdateEntries, TheMotherVariantTakesOnlyAWholeSealedHeader) {
  std::vector<std::uint8_t> out(kRoom, 0xA5);
  std::uint32_t length = kRoom;
  const std::uint8_t value[4] = {1, 0, 0, 0};
  auto make = [&] {
    return Dev_MakeUpdatePacketFromMother(motherHandle_, nullptr, 8, 0, 0, 0, value, 4, nullptr,
                                          out.data(), &length);
  };
  // The first call comes before Dev_GenMotherKey, so the mother refuses with DEV_ERR_CONDITIONS.
  EXPECT_EQ(make(), DEV_ERR_CONDITIONS) << "not a mother key (yet)";

  std::uint32_t tries = 0;
  ASSERT_EQ(Dev_VerifyPIN(motherHandle_, 1, kAdminPin, &tries), DEV_OK);
  MotherKeyParams params{};
  params.uiSeedLen = 1;
  params.userPin[0] = '1';
  params.bUserTryCount = params.bAdminTryCount = 5;
  params.key = privateKey_;
  params.uiCount = 1;
  ASSERT_EQ(Dev_GenMotherKey(motherHandle_, &params), DEV_OK);
  ASSERT_EQ(Dev_VerifyPIN(motherHandle_, 1, kAdminPin, &tries), DEV_OK);
  // The fault makes the reply to instruction 0x61 carry 127 plain bytes, one short of the 128-byte
  // sealed header. The call that follows the failing one succeeds, so the fault affects only one
  // exchange.
  mother_->AddFault(keysim::Fault::PlaintextLength(127).OnIns(0x61));
  EXPECT_EQ(make(), DEV_ERR_LENGTH);
  EXPECT_EQ(length, kRoom);
  EXPECT_EQ(out, std::vector<std::uint8_t>(kRoom, 0xA5));
  EXPECT_EQ(make(), DEV_OK) << "the next exchange is whole again";
  EXPECT_EQ(length, kPacketSize);
}

}  // namespace
