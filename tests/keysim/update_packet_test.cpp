// Opening update packets made with OpenSSL alone (packet_maker): every field comes through,
// and each kind of tampering is refused.
#include "keysim/update_packet.h"

#include <gtest/gtest.h>

#include <cstring>

#include "openssl_verdicts.h"
#include "packet_maker.h"

namespace keysim::testkit {
namespace {

// The hardware id that every Open call checks packets against.
const HardwareId kThisKey = {1, 2, 3, 4, 5, 6, 7, 8};

class OpenPacket : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { key_ = MakeUpdateKey(); }
  // last is the key's last applied stamp. nullopt means no stamp yet, so any stamp passes. The
  // result goes into opened.
  PacketRefusal Open(const Bytes& packet, std::optional<std::uint32_t> last = std::nullopt) {
    return OpenUpdatePacket(key_, kThisKey, last, packet.data(), opened);
  }
  static RsaPrivateKeyRecord key_;
  OpenedPacket opened;
};
RsaPrivateKeyRecord OpenPacket::key_{};

// Round trip at payload lengths 1, 500 and the whole payload area. The last stamp is one below the
// packet's, so the packet is newer.
TEST_F(OpenPacket, EveryFieldAndThePayloadComeThrough) {
  PacketSpec spec;
  spec.hardwareId = kThisKey;
  spec.timeStamp = 0x5F000001;
  spec.function = 2;
  spec.sequence = 1;
  spec.kind = 1;
  spec.fileId = 0x1001;
  // An offset near the 16-bit limit must come through unchanged.
  spec.offset = 0xFFF0;
  spec.operationData = Random(80);
  for (std::size_t length : {std::size_t{1}, std::size_t{500}, kPacketPayloadArea}) {
    spec.payload = Random(length);
    ASSERT_EQ(Open(MakeTestPacket(key_.publicKey, spec), 0x5F000000), PacketRefusal::kNone);
    EXPECT_EQ(opened.hardwareId, kThisKey);
    EXPECT_EQ(opened.timeStamp, spec.timeStamp);
    EXPECT_EQ(opened.function, 2);
    EXPECT_EQ(opened.sequence, 1);
    EXPECT_EQ(opened.kind, 1);
    EXPECT_EQ(opened.fileId, 0x1001);
    EXPECT_EQ(opened.offset, 0xFFF0);
    EXPECT_EQ(opened.payload, spec.payload) << length;
    EXPECT_EQ(Bytes(opened.operationData.begin(), opened.operationData.end()), spec.operationData);
  }
}

// A default spec has an all-0xFF hardware id, which opens on any key, and no payload, so a zero
// sum passes.
TEST_F(OpenPacket, PacketForAnyKeyOpensAndEmptyPayloadNeedsNoSum) {
  PacketSpec spec;  // all 0xFF hardware id, no payload
  ASSERT_EQ(Open(MakeTestPacket(key_.publicKey, spec)), PacketRefusal::kNone);
  EXPECT_TRUE(opened.payload.empty());
  EXPECT_EQ(opened.hardwareId, HardwareId({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(OpenPacket, TamperedPacketsAreRefused) {
  RsaPrivateKeyRecord otherKey = MakeUpdateKey();
  struct Case {
    const char* name;
    PacketSpec spec;
    std::optional<std::uint32_t> last;
    PacketRefusal expected;
    void (*spoil)(Bytes&);
    const RsaPublicKeyRecord* sealer;
  };
  // A base spec of 100 bytes of 0x5A at stamp 2000. Each case changes one field. Its sum is 100 *
  // 0x5A = 9000, so 9001 is off by one.
  auto with = [](void (*edit)(PacketSpec&)) {
    PacketSpec s;
    s.function = 2;
    s.kind = 1;
    s.fileId = 0x1001;
    s.payload = Bytes(100, 0x5A);
    s.timeStamp = 2000;
    edit(s);
    return s;
  };
  auto none = [](Bytes&) {};
  const Case cases[] = {
      {"good", with([](PacketSpec&) {}), 1999, PacketRefusal::kNone, none, &key_.publicKey},
      {"another key's hardware id",
       with([](PacketSpec& s) { s.hardwareId = {1, 2, 3, 4, 5, 6, 7, 9}; }), std::nullopt,
       PacketRefusal::kWrongHardware, none, &key_.publicKey},
      {"all zero hardware id", with([](PacketSpec& s) { s.hardwareId = {}; }), std::nullopt,
       PacketRefusal::kWrongHardware, none, &key_.publicKey},
      {"replayed stamp", with([](PacketSpec&) {}), 2000, PacketRefusal::kStale, none,
       &key_.publicKey},
      {"older stamp", with([](PacketSpec&) {}), 2001, PacketRefusal::kStale, none, &key_.publicKey},
      {"byte sum off by one", with([](PacketSpec& s) { s.byteSum = 100 * 0x5A + 1; }), std::nullopt,
       PacketRefusal::kBadSum, none, &key_.publicKey},
      {"payload byte changed on the way", with([](PacketSpec&) {}), std::nullopt,
       PacketRefusal::kBadSum, [](Bytes& p) { p[kPacketHeaderSize + 50] ^= 0x01; },
       &key_.publicKey},
      {"sum but no payload", with([](PacketSpec& s) {
         s.payload.clear();
         // A nonzero sum with no payload is refused, while an empty payload with no sum opens (see
         // the test above).
         s.byteSum = 1;
       }),
       std::nullopt, PacketRefusal::kBadSum, none, &key_.publicKey},
      {"function 0", with([](PacketSpec& s) { s.function = 0; }), std::nullopt,
       PacketRefusal::kUnreadable, none, &key_.publicKey},
      {"function 9", with([](PacketSpec& s) { s.function = 9; }), std::nullopt,
       PacketRefusal::kUnreadable, none, &key_.publicKey},
      {"sequence 3", with([](PacketSpec& s) { s.sequence = 3; }), std::nullopt,
       PacketRefusal::kUnreadable, none, &key_.publicKey},
      {"payload length 897", with([](PacketSpec& s) { s.payloadLength = 897; }), std::nullopt,
       PacketRefusal::kUnreadable, none, &key_.publicKey},
      {"header sealed for another key", with([](PacketSpec&) {}), std::nullopt,
       PacketRefusal::kUnreadable, none, &otherKey.publicKey},
      {"header not below the modulus", with([](PacketSpec&) {}), std::nullopt,
       PacketRefusal::kUnreadable, [](Bytes& p) { std::memset(p.data(), 0xFF, 128); },
       &key_.publicKey},
  };
  // Each case seals its packet, then spoils it. This lets damage to the sealed header or the
  // payload be tested apart from the spec.
  for (const Case& c : cases) {
    Bytes packet = MakeTestPacket(*c.sealer, c.spec);
    c.spoil(packet);
    // opened is reset, so an empty payload after a refusal is the result of this call alone.
    opened = OpenedPacket{};
    EXPECT_EQ(Open(packet, c.last), c.expected) << c.name;
    if (c.expected != PacketRefusal::kNone) {
      EXPECT_TRUE(opened.payload.empty()) << c.name;
    }
  }
}

// An even public exponent is refused with kBadKey, and so is a 2048-bit key.
TEST_F(OpenPacket, MalformedUpdateKeyIsReported) {
  RsaPrivateKeyRecord broken = key_;
  StoreLe32(broken.publicKey.publicExponent, 2);
  Bytes packet = MakeTestPacket(key_.publicKey, PacketSpec{});
  EXPECT_EQ(OpenUpdatePacket(broken, kThisKey, std::nullopt, packet.data(), opened),
            PacketRefusal::kBadKey);
  RsaPrivateKeyRecord wide{};
  ASSERT_EQ(GenerateRsaKeyPair(2048, wide), CryptoStatus::kOk);
  EXPECT_EQ(OpenUpdatePacket(wide, kThisKey, std::nullopt, packet.data(), opened),
            PacketRefusal::kBadKey);
}

// A header sealed by SealPacketHeader matches OpenSSL's raw public operation. Padded with zeros to
// a full packet, it opens with no stamp check.
TEST_F(OpenPacket, MotherSealedHeaderOpensWithTheUpdateKey) {
  PacketSpec spec;
  spec.function = 7;
  spec.timeStamp = 77;
  std::uint8_t unused[16] = {};
  Bytes header = PlainHeader(spec, unused);
  CryptoResult sealed = SealPacketHeader(key_.publicKey, header.data(), header.size());
  ASSERT_TRUE(sealed.ok());
  EXPECT_EQ(sealed.data, OpensslRawPublic(key_.publicKey, header.data()));
  Bytes packet = sealed.data;
  packet.resize(kUpdatePacketSize, 0);
  ASSERT_EQ(Open(packet), PacketRefusal::kNone);
  EXPECT_EQ(opened.function, 7);
  EXPECT_EQ(opened.timeStamp, 77u);

  // A header of 127 bytes is refused with kBadLength.
  EXPECT_EQ(SealPacketHeader(key_.publicKey, header.data(), 127).status, CryptoStatus::kBadLength);
}

// Rebuilding from the exponent, the private exponent and the modulus must give back the whole
// record byte for byte, so every other field is derived again too.
TEST(UpdateKeyRecord, RebuildsTheKeyFromItsThreeParts) {
  RsaPrivateKeyRecord key = MakeUpdateKey();
  RsaPrivateKeyRecord rebuilt = UpdateKeyRecord(LoadLe32(key.publicKey.publicExponent),
                                                key.privateExponent, key.publicKey.modulus);
  EXPECT_EQ(std::memcmp(&rebuilt, &key, sizeof key), 0);
}

}  // namespace
}  // namespace keysim::testkit
